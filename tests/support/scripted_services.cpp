// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted services for tests; see scripted_services.h.
#include "scripted_services.h"

#include "app/forms.h"

#include <gtest/gtest.h>

namespace testing_support {

namespace {
// Gives each icon a name for failure messages; "?" only for a value outside the listed ones.
const char* iconName(app::Icon i)
{
    switch (i) {
    case app::Icon::None: return "none";
    case app::Icon::Critical: return "critical";
    case app::Icon::Question: return "question";
    case app::Icon::Exclamation: return "exclamation";
    case app::Icon::Information: return "information";
    }
    return "?";
}
} // namespace

// One line per message for failure output; YesNo buttons print as Yes/No, any other buttons as OK.
QString describe(const app::Message& m)
{
    return QStringLiteral("[title \"%1\", icon %2, buttons %3] \"%4\"")
        .arg(m.title, QLatin1String(iconName(m.icon)),
             m.buttons == app::Buttons::YesNo ? QStringLiteral("Yes/No") : QStringLiteral("OK"), m.text);
}

// Replaces each blocking service with a lambda that captures this, so every call must come while
// the object lives; the destructor puts the real services back.
ScriptedServices::ScriptedServices()
{
    app::clearProcessEnded();
    app::Services& s = app::services();
    s.messageBox = [this](const app::Message& m) { return onMessage(m); };
    s.openFileDialog = [this]() { return onDialog(); };
    // Only counts the call and keeps the code; the process goes on, so the code after the call
    // still runs in the test.
    s.endProcess = [this](int code) {
        ++endCalls_;
        lastExitCode_ = code;
    };
    s.programFolder = [this]() { return programFolder_; };
    // Each request is recorded before it is answered, and answers are used in the order they were
    // queued; with none left the test fails and a default answer is returned.
    s.saveFileDialog = [this](const app::SaveFileRequest& r) {
        saveRequests_.push_back(r);
        if (saveAnswers_.empty()) {
            ADD_FAILURE() << "Unexpected save-file dialog: " << r.title.toStdString();
            return app::SaveFileAnswer{};
        }
        const app::SaveFileAnswer a = saveAnswers_.front();
        saveAnswers_.pop_front();
        return a;
    };
    // With nothing queued, the test fails and the dialog returns nothing, as a cancelled one
    // would.
    s.dateRangeDialog = [this](const app::DateRangeRequest& r) -> std::optional<app::DateRange> {
        rangeRequests_.push_back(r);
        if (rangeAnswers_.empty()) {
            ADD_FAILURE() << "Unexpected date-range dialog: " << r.title.toStdString();
            return std::nullopt;
        }
        const auto a = rangeAnswers_.front();
        rangeAnswers_.pop_front();
        return a;
    };
    // The queued function receives the real printer, and its result is what the dialog returns.
    s.printDialog = [this](QPrinter& printer) {
        if (printAnswers_.empty()) {
            ADD_FAILURE() << "Unexpected print dialog";
            return false;
        }
        const auto a = printAnswers_.front();
        printAnswers_.pop_front();
        return a(printer);
    };
    // The record is appended first, and the dialog keeps the shared log and its index, not a
    // reference, so it stays valid when later dialogs grow the vector or when it outlives this
    // object; cancelAt_ is copied now, so a later cancelProgressAt does not change dialogs already
    // open.
    s.progressDialog = [this](const QString& text, const QString&, int maximum) -> std::unique_ptr<app::Progress> {
        // Records what the dialog was told; Cancel is "pressed" at the value
        // the test chose.
        class Scripted : public app::Progress {
        public:
            Scripted(std::shared_ptr<std::vector<ProgressRecord>> log, size_t index, std::optional<int> cancelAt)
                : log_(std::move(log)), index_(index), cancelAt_(cancelAt) {}
            void setValue(int value) override { (*log_)[index_].values.push_back(value); }
            // Only the last value counts: with cancel at 5, values 2 and 4 give false and a
            // following 6 gives true, but 6 then 3 gives false again.
            bool wasCanceled() override
            {
                const auto& values = (*log_)[index_].values;
                return cancelAt_ && !values.empty() && values.back() >= *cancelAt_;
            }

        private:
            std::shared_ptr<std::vector<ProgressRecord>> log_;
            size_t index_;
            std::optional<int> cancelAt_;
        };
        progress_->push_back({text, maximum, {}});
        return std::make_unique<Scripted>(progress_, progress_->size() - 1, cancelAt_);
    };
    // Draft services are replaced as well, within the same object's lifetime.
    scriptDrafts();
}

// Puts the real services back before reporting, then reports each unused message, file and save
// answer separately, and leftover date-range or print answers once each.
ScriptedServices::~ScriptedServices()
{
    app::useRealServices();
    app::clearProcessEnded();
    for (const auto& e : expected_)
        ADD_FAILURE() << "Expected message never shown: [title \"" << e.title.toStdString() << "\"] \""
                      << e.text.toStdString() << "\"";
    for (const auto& d : dialogs_)
        ADD_FAILURE() << "Expected file dialog never shown (answer \"" << d.toStdString() << "\")";
    for (const auto& d : saveAnswers_)
        ADD_FAILURE() << "Expected save-file dialog never shown (answer \"" << d.path.toStdString() << "\")";
    if (!rangeAnswers_.empty())
        ADD_FAILURE() << "Expected date-range dialog never shown";
    if (!printAnswers_.empty())
        ADD_FAILURE() << "Expected print dialog never shown";
    // This also puts the real draft services back.
    checkDraftsUsedUp();
}

void ScriptedServices::expectSaveDialog(const app::SaveFileAnswer& answer)
{
    saveAnswers_.push_back(answer);
}

void ScriptedServices::expectDateRange(const std::optional<app::DateRange>& answer)
{
    rangeAnswers_.push_back(answer);
}

void ScriptedServices::expectPrintDialog(std::function<bool(QPrinter&)> answer)
{
    printAnswers_.push_back(std::move(answer));
}

void ScriptedServices::expectMessage(const QString& text, const QString& title, app::Icon icon, app::Answer answer,
                                     app::Buttons buttons)
{
    expected_.push_back({text, title, buttons, icon, answer, false});
}

void ScriptedServices::expectMessageContaining(const QString& fragment, const QString& title, app::Icon icon,
                                               app::Answer answer, app::Buttons buttons)
{
    expected_.push_back({fragment, title, buttons, icon, answer, true});
}

void ScriptedServices::expectFileDialog(const QString& answer)
{
    dialogs_.push_back(answer);
}

// Every message is recorded, even an unexpected one, which fails the test and is answered No for
// Yes/No buttons, OK otherwise.
app::Answer ScriptedServices::onMessage(const app::Message& m)
{
    messages_.push_back(m);
    if (expected_.empty()) {
        ADD_FAILURE() << "Unexpected message box: " << describe(m).toStdString();
        return m.buttons == app::Buttons::YesNo ? app::Answer::No : app::Answer::OK;
    }
    // The expectation is removed even when the message differs, so one mismatch does not shift
    // every later one; its scripted answer is still returned.
    const ExpectedMessage e = expected_.front();
    expected_.pop_front();
    // Only the text may be a fragment: "x.txt" matches "Cannot open x.txt", while title, icon and
    // buttons must be equal.
    const bool textOk = e.partial ? m.text.contains(e.text) : m.text == e.text;
    if (!textOk || m.title != e.title || m.icon != e.icon || m.buttons != e.buttons) {
        ADD_FAILURE() << "Message box differs.\n  expected: "
                      << describe(app::Message{e.text, e.title, e.buttons, e.icon, app::Answer::OK}).toStdString()
                      << (e.partial ? " (fragment)" : "") << "\n  shown:    " << describe(m).toStdString();
    }
    return e.answer;
}

// Every dialog is counted, even an unexpected one, which fails the test and returns empty text, as
// a cancel would.
QString ScriptedServices::onDialog()
{
    ++fileDialogs_;
    if (dialogs_.empty()) {
        ADD_FAILURE() << "Unexpected file-open dialog";
        return {};
    }
    QString answer = dialogs_.front();
    dialogs_.pop_front();
    return answer;
}

// ------------------------------------------------------------------ drafts

void ScriptedServices::scriptDrafts()
{
    // Drafts go to this object's own temporary folder, which is removed with the object.
    app::DraftServices& d = app::draftServices();
    d.folder = [this] { return draftFolder(); };
    d.question = [this](const std::vector<app::DraftOffer>& offers) {
        draftQuestions_.push_back(offers);
        // Unscripted, the question is answered Later: every draft is kept
        // and the screen is as it would be without them. A test that ends
        // the program while typing (a failed press) leaves one behind; a
        // test that cares checks draftQuestions().
        if (draftAnswers_.empty())
            return app::DraftAnswer{};
        // The scripted function sees the offers, so a test can answer for each draft.
        const auto answer = draftAnswers_.front();
        draftAnswers_.pop_front();
        return answer(offers);
    };
}

void ScriptedServices::checkDraftsUsedUp()
{
    // The real draft services come back before leftovers are reported.
    app::useRealDraftServices();
    if (!draftAnswers_.empty())
        ADD_FAILURE() << "Expected question about unsaved drafts never asked";
}

} // namespace testing_support

// ------------------------------------------------------------ journal keys
namespace testing_support {

// Same pattern as ScriptedServices: each prompt is recorded, then answered from its queue in
// order.
ScriptedKeyServices::ScriptedKeyServices()
{
    app::KeyServices& s = app::keyServices();
    s.passwordPrompt = [this](const app::PasswordRequest& r) -> std::optional<QString> {
        passwordRequests_.push_back(r);
        if (passwords_.empty()) {
            ADD_FAILURE() << "Unexpected password box: " << r.title.toStdString();
            // Unexpected, the box returns nothing, as a cancelled one would.
            return std::nullopt;
        }
        const std::optional<QString> a = passwords_.front();
        passwords_.pop_front();
        return a;
    };
    s.recoveryKeyDialog = [this](const app::Message& m) {
        keysShown_.push_back(m);
        if (choices_.empty()) {
            ADD_FAILURE() << "Unexpected recovery key dialog: " << describe(m).toStdString();
            // Unexpected, the dialog is answered Close.
            return app::RecoveryKeyChoice::Close;
        }
        const app::RecoveryKeyChoice c = choices_.front();
        choices_.pop_front();
        return c;
    };
}

ScriptedKeyServices::~ScriptedKeyServices()
{
    // The real key services come back before leftover answers are reported.
    app::useRealKeyServices();
    if (!passwords_.empty())
        ADD_FAILURE() << "Expected password box never shown";
    if (!choices_.empty())
        ADD_FAILURE() << "Expected recovery key dialog never shown";
}

} // namespace testing_support
