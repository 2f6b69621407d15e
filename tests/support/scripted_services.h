// SPDX-License-Identifier: GPL-3.0-or-later
// Test replacements for the blocking runtime services: message boxes answered
// from a script, the file-open dialog answered from a list, ending the process
// recorded instead of done, and the program folder and today's date set by
// the test. Every
// call is recorded; a call that the script did not expect fails the test.
#pragma once

#include "app/services.h"

#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

struct ExpectedMessage {
    QString text;       // the exact text, or a fragment when partial is true
    QString title;
    app::Buttons buttons;
    app::Icon icon;
    app::Answer answer;
    bool partial = false;
};

class ScriptedServices {
public:
    // Installs itself as the services in force; the destructor puts the real
    // ones back and fails the test if a scripted answer was never used.
    ScriptedServices();
    ~ScriptedServices();
    ScriptedServices(const ScriptedServices&) = delete;
    ScriptedServices& operator=(const ScriptedServices&) = delete;

    // The next message box must show exactly this; it is answered with `answer`.
    void expectMessage(const QString& text, const QString& title, app::Icon icon, app::Answer answer = app::Answer::OK,
                       app::Buttons buttons = app::Buttons::OK);
    // As above, but the text need only contain `fragment` (for messages that
    // name a file or a character).
    void expectMessageContaining(const QString& fragment, const QString& title, app::Icon icon,
                                 app::Answer answer = app::Answer::OK, app::Buttons buttons = app::Buttons::OK);
    // The next file-open dialog returns this path (empty text: cancelled).
    void expectFileDialog(const QString& answer);

    // The next save-file dialog gives this answer (an empty path: cancelled).
    void expectSaveDialog(const app::SaveFileAnswer& answer);
    // The next date-range dialog gives this range (nothing: cancelled).
    void expectDateRange(const std::optional<app::DateRange>& answer);
    // The next print dialog runs this on the printer and returns its result
    // (a test points the printer at a PDF file and returns true).
    void expectPrintDialog(std::function<bool(QPrinter&)> answer);
    // Progress dialogs report Cancel pressed once a value of at least `value`
    // has been set; nothing set: never cancelled.
    void cancelProgressAt(int value) { cancelAt_ = value; }

    void setProgramFolder(const QString& folder) { programFolder_ = folder; }
    // Today is this date until the script ends (the real date until then).
    void setToday(QDate date) { app::services().today = [date] { return date; }; }

    // Every message box shown so far, in order.
    const std::vector<app::Message>& messages() const { return messages_; }
    int fileDialogs() const { return fileDialogs_; }
    int endProcessCalls() const { return endCalls_; }
    int lastExitCode() const { return lastExitCode_; }
    bool scriptUsedUp() const { return expected_.empty() && dialogs_.empty(); }
    const std::vector<app::SaveFileRequest>& saveRequests() const { return saveRequests_; }
    const std::vector<app::DateRangeRequest>& dateRangeRequests() const { return rangeRequests_; }
    // Every progress dialog opened: its text, its maximum, and the values set.
    struct ProgressRecord {
        QString text;
        int maximum = 0;
        std::vector<int> values;
    };
    const std::vector<ProgressRecord>& progressDialogs() const { return *progress_; }

    // ------------------------------------------------------------ drafts
    // Drafts are kept in a temporary folder of this script's own. The next
    // question about left-over drafts is answered by `answer`, which sees
    // what was offered; a question not scripted is answered Later (every
    // draft kept, nothing changed). Every question asked is recorded.
    QString draftFolder() const { return draftFolder_->path(); }
    void expectDraftQuestion(std::function<app::DraftAnswer(const std::vector<app::DraftOffer>&)> answer)
    {
        draftAnswers_.push_back(std::move(answer));
    }
    const std::vector<std::vector<app::DraftOffer>>& draftQuestions() const { return draftQuestions_; }

private:
    std::unique_ptr<QTemporaryDir> draftFolder_ = std::make_unique<QTemporaryDir>();
    std::deque<std::function<app::DraftAnswer(const std::vector<app::DraftOffer>&)>> draftAnswers_;
    std::vector<std::vector<app::DraftOffer>> draftQuestions_;
    void scriptDrafts();
    void checkDraftsUsedUp();

    app::Answer onMessage(const app::Message& m);
    QString onDialog();

    std::deque<app::SaveFileAnswer> saveAnswers_;
    std::vector<app::SaveFileRequest> saveRequests_;
    std::deque<std::optional<app::DateRange>> rangeAnswers_;
    std::vector<app::DateRangeRequest> rangeRequests_;
    std::deque<std::function<bool(QPrinter&)>> printAnswers_;
    std::shared_ptr<std::vector<ProgressRecord>> progress_ = std::make_shared<std::vector<ProgressRecord>>();
    std::optional<int> cancelAt_;
    std::deque<ExpectedMessage> expected_;
    std::deque<QString> dialogs_;
    std::vector<app::Message> messages_;
    QString programFolder_;
    int fileDialogs_ = 0;
    int endCalls_ = 0;
    int lastExitCode_ = -1;
};

QString describe(const app::Message& m);

} // namespace testing_support

// ------------------------------------------------------------ journal keys
namespace testing_support {

// Test replacements for the dialogs of encrypting a journal: the password
// box answered from a list, the recovery key's dialog from a list of
// choices; every call recorded, an unexpected one a failure. Installs
// itself; the destructor puts the real ones back and fails the test if a
// scripted answer was never used.
class ScriptedKeyServices {
public:
    ScriptedKeyServices();
    ~ScriptedKeyServices();
    ScriptedKeyServices(const ScriptedKeyServices&) = delete;
    ScriptedKeyServices& operator=(const ScriptedKeyServices&) = delete;

    // The next password box returns this (nothing: cancelled).
    void expectPassword(const std::optional<QString>& answer) { passwords_.push_back(answer); }
    // The next recovery key dialog is answered with this choice.
    void expectRecoveryKey(app::RecoveryKeyChoice choice) { choices_.push_back(choice); }

    const std::vector<app::PasswordRequest>& passwordRequests() const { return passwordRequests_; }
    const std::vector<app::Message>& recoveryKeysShown() const { return keysShown_; }

private:
    std::deque<std::optional<QString>> passwords_;
    std::deque<app::RecoveryKeyChoice> choices_;
    std::vector<app::PasswordRequest> passwordRequests_;
    std::vector<app::Message> keysShown_;
};

} // namespace testing_support
