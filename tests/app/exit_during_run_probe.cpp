// The program itself (its main is linked in beside this file) with a user who
// drops a film on the list, presses Convert and, once the run has written its
// temporary file, ends the program: with "Exit", or with an exit signal sent
// twice 50 ms apart. What the program leaves is checked by
// exits_during_run.sh.
//   kivo-exit-probe SOURCE FOLDER exit|TERM|INT|HUP
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mainwindow/kivo_video_form.h"

namespace {

int SignalNamed(const QString& name)
{
    if (name == QLatin1String("TERM")) return SIGTERM;
    if (name == QLatin1String("INT")) return SIGINT;
    if (name == QLatin1String("HUP")) return SIGHUP;
    return 0;
}

void EndWhenTheRunHasWritten(const QString& folder, const QString& how)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, folder, how] {
        const QStringList temporary = {QStringLiteral(".*.kivo-*")};
        if (QDir(folder).entryList(temporary, QDir::Files | QDir::Hidden).isEmpty()) return;
        poll->stop();
        if (how == QLatin1String("exit")) {
            KIVOVideoForm->Exit1Click();
            return;
        }
        // From another thread, as a terminal's or a session's signals come.
        const int signal = SignalNamed(how);
        std::thread([signal] {
            kill(getpid(), signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), signal);
        }).detach();
    });
    poll->start(10);
}

void StartUser()
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4 || (args[3] != QLatin1String("exit") && SignalNamed(args[3]) == 0)) {
        std::fprintf(stderr, "usage: kivo-exit-probe SOURCE FOLDER exit|TERM|INT|HUP\n");
        std::_Exit(2);
    }
    // As a terminal starts a program: Ctrl+C is not ignored.
    signal(SIGINT, SIG_DFL);
    // Once the loop runs, the window exists.
    QMetaObject::invokeMethod(
        qApp,
        [args] {
            TKIVOVideoForm* form = KIVOVideoForm;
            const QByteArray folder = QFile::encodeName(args[2]);
            if (!form || folder.size() >= static_cast<qsizetype>(TKIVOVideoForm::kOutputFolderSize)) std::_Exit(3);
            std::strcpy(form->DefaultOutputFolder.get(), folder.constData());
            form->AddDroppedFiles({args[1]});
            if (form->JobRowCount() != 1) std::_Exit(4);
            form->ConvertBtnClick();
            EndWhenTheRunHasWritten(args[2], args[3]);
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartUser)
