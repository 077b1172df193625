// Process start-up: the limit of open files, the application object, the
// numeric locale, the main window, the exit signals and the message loop. Any
// exception that reaches here is shown in a message box; the program's result
// is 0 in every case.
#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <exception>

#include "engine/source/wmv_input.h"
#include "mainwindow/kivo_video_form.h"
#include "platform/open_file_limit.h"
#include "platform/qt_exit_signals.h"
#include "platform/qt_platform_choice.h"

namespace {

void ShowException(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::Ok);
    box.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // Every row of the job list holds its source open: take every descriptor
    // the hard limit allows, as programs that hold many files do.
    RaiseOpenFileLimit();
    // The preview draws into a native X11 window: prefer xcb under Wayland.
    ApplyQtPlatformChoice();
    QApplication app(argc, argv);
    // Our own "wmv" input joins libavformat's demuxers for every source opened.
    RegisterWmvInputFormat();
    QApplication::setApplicationName(QStringLiteral("KIVO iPod Video Converter"));
    // Qt sets the locale from the environment; the codec library and our
    // number texts need a point as the decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    try {
        TKIVOVideoForm* form = new TKIVOVideoForm;
        // A logout, a closed terminal or Ctrl+C ends the program as "Exit"
        // does: a run stops and leaves no temporary file behind.
        QtExitSignals exit_signals([form](int) { form->ExitOnSignal(); });
        form->show();
        QApplication::exec();
        // The program is ending: the same signal again (a second Ctrl+C, a
        // logout's repeat) must not cut short the window's teardown.
        exit_signals.IgnoreForGood();
        delete form;
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}
