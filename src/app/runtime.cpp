// SPDX-License-Identifier: GPL-3.0-or-later
// Runtime services of the screens; see runtime.h.
#include "app/runtime.h"

#include "app/shared.h"
#include "crypto/ansi_codepage.h"
#include "store/store_error.h"

#include <QFile>
#include <QDir>
#include <QFontDatabase>
#include <QWidget>

namespace app {

QString properCase(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        const bool breakChar = u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0;
        if (breakChar) {
            out += c;
            wordStart = true;
            continue;
        }
        if (c.isSurrogate()) {
            out += c;
            wordStart = false;
            continue;
        }
        const char32_t mapped = wordStart ? ansi::toUpper(u) : ansi::toLower(u);
        out += QChar(char16_t(mapped));
        // Characters without case (digits, apostrophes, hyphens) do not start
        // a word, and neither do they end one.
        wordStart = false;
    }
    return out;
}

namespace {
QString tahomaFamily;
bool fontsLoaded = false;
} // namespace

void loadScreenFonts()
{
    if (fontsLoaded)
        return;
    fontsLoaded = true;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        tahomaFamily = QStringLiteral("Tahoma");
        return;
    }
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                tahomaFamily = families.first();
            QFontDatabase::addApplicationFont(QString::fromLatin1(path).replace(QStringLiteral("tahoma.ttf"),
                                                                                  QStringLiteral("tahomabd.ttf")));
            break;
        }
    }
}

QFont screenFont(double pointSize, bool bold)
{
    loadScreenFonts();
    QFont f = tahomaFamily.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(tahomaFamily);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    // Letters as wide as the font designs them (only their height is fitted
    // to the pixels): the screens' boxes fit their texts at those widths.
    // This is what Linux draws by default; Windows would otherwise round each
    // letter's width up to whole pixels, making every text a few percent
    // wider, so that labels wrap and letters are cut off.
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

int twipsToPixels(int twips)
{
    return qRound(twips / 15.0);
}

void placeTwips(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

bool checkAnsi(const QString& text, const QString& boxName, const QString& title)
{
    qsizetype position = 0;
    const auto bad = ansi::firstNonAnsi(text, &position);
    if (!bad)
        return true;
    messageBox(QStringLiteral("The %1 holds the character %2, which Scrivlo cannot store.").arg(boxName, ansi::describeCharacter(*bad)) +
                   kCrlf + QStringLiteral("Please use only letters, digits and signs of the Western European character set."),
               title, Buttons::OK, Icon::Exclamation);
    return false;
}

void reportStoreError(const store::StoreError& error, const QString& title)
{
    QString text = error.message();
    if (shared().SharedDatabase)
        text += kCrlf + kCrlf + QStringLiteral("Database: ") + QDir::toNativeSeparators(shared().SharedDatabase->path());
    messageBox(text, title, Buttons::OK, Icon::Exclamation);
}

void guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const store::StoreError& e) {
        reportStoreError(e);
    } catch (const ansi::ConversionError& e) {
        messageBox(QStringLiteral("The text holds the character %1, which Scrivlo cannot store.")
                       .arg(ansi::describeCharacter(e.character())),
                   QStringLiteral("Unsupported Character"), Buttons::OK, Icon::Exclamation);
    } catch (const crypto::CryptoError& e) {
        // The cryptography library could not start or had no secure memory
        // left for a key: nothing was read or written with it.
        messageBox(QStringLiteral("Scrivlo cannot use the journal key: %1 Nothing has been changed.")
                       .arg(QString::fromUtf8(e.what())),
                   QStringLiteral("Journal Key Error"), Buttons::OK, Icon::Exclamation);
    } catch (const std::bad_alloc&) {
        messageBox(QStringLiteral("There is not enough memory to finish this operation. Nothing has been changed."),
                   QStringLiteral("Out of Memory"), Buttons::OK, Icon::Exclamation);
    }
}

} // namespace app
