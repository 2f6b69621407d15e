#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an HTML export of Scrivlo with Python's own html.parser and prints
what a reader of the page gets, as JSON: the title, the table of contents
(link targets and texts), the month sections, and every entry (its date, its
subject, its body) in page order. Used by the export tests, so that the file
is checked by a parser that owes nothing to the program that wrote it."""

import json
import sys
from html.parser import HTMLParser


class ExportReader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = ""
        self.toc = []
        self.sections = []
        self.entries = []
        self.stack = []
        self.field = None      # what the text being read belongs to
        self.link = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.stack.append(tag)
        if tag == "title":
            self.field = "title"
        elif tag == "a" and "nav" in self.stack:
            self.link = {"href": attrs.get("href", ""), "text": ""}
            self.field = "link"
        elif tag == "section":
            self.sections.append(attrs.get("id", ""))
        elif tag == "article":
            self.entries.append({"id": attrs.get("id", ""), "date": "", "subject": "", "body": ""})
        elif tag == "time" and self.entries:
            self.entries[-1]["date"] = attrs.get("datetime", "")
        elif tag == "p" and attrs.get("class") == "subject":
            self.field = "subject"
        elif tag == "div" and attrs.get("class") == "body":
            self.field = "body"

    def handle_endtag(self, tag):
        while self.stack and self.stack.pop() != tag:
            pass
        if tag == "a" and self.link is not None:
            self.toc.append(self.link)
            self.link = None
        if tag in ("title", "a", "p", "div"):
            self.field = None

    def handle_data(self, data):
        if self.field == "title":
            self.title += data
        elif self.field == "link":
            self.link["text"] += data
        elif self.field in ("subject", "body"):
            self.entries[-1][self.field] += data


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    reader = ExportReader()
    reader.feed(text)
    reader.close()
    json.dump({"title": reader.title, "toc": reader.toc, "sections": reader.sections,
               "entries": reader.entries}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
