// SPDX-License-Identifier: GPL-3.0-or-later
// Writes where the screens place their controls, as the end-to-end driver
// clicks them: every screen that the driver reaches is shown through Forms on
// Qt's offscreen platform, signed in on a blank journal with one user, and
// every named control of its window is written out with its place in its
// parent (left, top, width, height in pixels, and in twips at 15 twips a
// pixel), with the window's client size. The entry screen is measured as it
// lays itself out when shown: at its smallest size, where its controls stand
// at their designed places in the area under the menu bar, whatever the
// frame. The places are read from the windows themselves, whatever holds the
// controls in the screens' code.
//
// Usage: scrivlo_e2e_places <schema.sql> <output.json>
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "screens/registry.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

constexpr int kTwipsPerPixel = 15;
const QString kUser = QStringLiteral("Writer");

// The screens the driver clicks on, by the names it gives them.
const std::pair<const char*, app::ScreenId> kScreens[] = {
    {"login", app::ScreenId::Login},
    {"menu", app::ScreenId::Main},
    {"entry", app::ScreenId::Entry},
    {"options", app::ScreenId::UserOptions},
    {"add_user", app::ScreenId::AddUser},
};

QJsonArray rect(const QRect& r, int scale)
{
    return {r.left() * scale, r.top() * scale, r.width() * scale, r.height() * scale};
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        app::forms().activatePending();
    }
}

// The window's client size and each named control's place in its parent.
QJsonObject placesOf(app::ScreenId id)
{
    app::forms().show(id);
    settle();
    app::ScreenWindow* window = app::forms().get(id).window();
    if (!window)
        throw std::runtime_error("a screen did not load");
    QJsonObject controls;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || controls.contains(name))
            continue;
        controls.insert(name, QJsonObject{{QStringLiteral("parent"), w->parentWidget()->objectName()},
                                          {QStringLiteral("pixels"), rect(w->geometry(), 1)},
                                          {QStringLiteral("twips"), rect(w->geometry(), kTwipsPerPixel)}});
    }
    QJsonObject out{{QStringLiteral("width"), window->width()},
                    {QStringLiteral("height"), window->height()},
                    {QStringLiteral("controls"), controls}};
    app::forms().unload(id);
    settle();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema.sql> <output.json>\n", argv[0]);
        return 2;
    }
    try {
        QFile schema(QString::fromLocal8Bit(argv[1]));
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the schema");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("scrivlo.mdb"));
        store::createDatabase(path, QString::fromUtf8(schema.readAll()));
        {
            auto db = store::Database::open(path);
            auto users = db->openRecordset(QStringLiteral("Users"));
            users->addNew();
            users->setField(QStringLiteral("Username"), kUser);
            users->setField(QStringLiteral("Password"), clsMD5().DigestStrToHexStr(QStringLiteral("pw")));
            users->update();
        }

        // Any message would be a fault of the set-up: it is reported, and
        // the places are not written.
        bool messageShown = false;
        app::Services& s = app::services();
        s.messageBox = [&](const app::Message& m) {
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
            messageShown = true;
            return app::Answer::OK;
        };
        s.endProcess = [](int) {};
        s.programFolder = [&] { return folder.path(); };
        screens::registerAll();
        app::shared().SharedDatabase = store::Database::open(path);
        app::shared().CurrentUser = kUser;

        QJsonObject screens;
        for (const auto& [name, id] : kScreens)
            screens.insert(QLatin1String(name), placesOf(id));
        app::forms().destroyAll();
        app::resetShared();
        if (messageShown)
            return 1;

        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(QJsonDocument(screens).toJson()) < 0 || !out.flush())
            throw std::runtime_error("cannot write the places");
    } catch (const std::exception& e) {
        // A StoreError too: its message is what().
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
