// The small commands of the menus: help, home page, support mail, the folder
// of the current job's output, the about box, the windows of the Tools menu
// and leaving the program; and the menu entries that copy a button's enabled
// state. UI thread.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <memory>

#include "engine/job/job.h"
#include "mainwindow/dialogs/about_form.h"
#include "mainwindow/dialogs/video_log_form.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "platform/qt_shell.h"
#include "psp/kivo_psp_video_form.h"

#ifndef KIVO_HOME_PAGE
#define KIVO_HOME_PAGE ""
#endif
#ifndef KIVO_SUPPORT_ADDRESS
#define KIVO_SUPPORT_ADDRESS ""
#endif

namespace {

constexpr char kHelpFileName[] = "kivovideoconverter.html";
constexpr char kErrorCaption[] = "ERROR";
constexpr char kSupportSubject[] = "subject=I need help for KIVO iPod Video Converter!";

// Keeps menu entries enabled exactly when their button is, whoever changes
// the button and whenever.
class EnabledMirror : public QObject {
public:
    EnabledMirror(QWidget* button, QList<QAction*> entries) : QObject(button), button_(button), entries_(entries)
    {
        button->installEventFilter(this);
        Copy();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::EnabledChange) Copy();
        return false;
    }

private:
    void Copy()
    {
        for (QAction* entry : entries_) entry->setEnabled(button_->isEnabled());
    }

    QWidget* button_;
    QList<QAction*> entries_;
};

}  // namespace

void TKIVOVideoForm::SetUpMenuCommands()
{
    own_shell_ = std::make_unique<QtShell>();
    shell_ = own_shell_.get();
    SetHomeAndSupport(QStringLiteral(KIVO_HOME_PAGE), QStringLiteral(KIVO_SUPPORT_ADDRESS));

    if (Options())
        if (auto* generial = Options()->Page<GenerialPage>())
            connect(generial->GotoFolderBtn, &QPushButton::clicked, this, [this] { GotoFolderBtnClick(); });

    new EnabledMirror(ConvertBtn, {StartConverting1, StartEncoding1});
    new EnabledMirror(PauseConvertingBtn, {PauseConverting1, Pause1});
    new EnabledMirror(ConvertStopBtn, {StopConverting1, Stop1});
    new EnabledMirror(DeleteBtn, {Delete1, Delete2});
    const std::pair<const char*, QAction*> preview[] = {
        {"PlayBtn", PlayVideo1}, {"PauseBtn", PauseVideo1}, {"StopBtn", StopVideo1}};
    for (const auto& [name, entry] : preview) {
        if (auto* button = ControlPanel->findChild<QAbstractButton*>(QLatin1String(name)))
            new EnabledMirror(button, {entry});
        else
            entry->setEnabled(false);
    }
}

void TKIVOVideoForm::ClickPreviewButton(const char* name)
{
    // A disabled button ignores the click, as its entry should.
    if (auto* button = ControlPanel->findChild<QAbstractButton*>(QLatin1String(name))) button->click();
}

void TKIVOVideoForm::SetShell(Shell* shell) { shell_ = shell ? shell : own_shell_.get(); }

void TKIVOVideoForm::SetHomeAndSupport(const QString& home_page, const QString& support_address)
{
    home_page_ = home_page.trimmed();
    support_address_ = support_address.trimmed();
    Home1->setVisible(!home_page_.isEmpty());
    Support1->setVisible(!support_address_.isEmpty());
    // Without both entries the separator would stand next to the other one.
    N6->setVisible(Home1->isVisible() || Support1->isVisible());
}

QString TKIVOVideoForm::HelpFilePath()
{
    // The program's folder, then the help file's name.
    const QString program = QCoreApplication::applicationFilePath();
    const qsizetype slash = program.lastIndexOf(QLatin1Char('/'));
    return (slash >= 0 ? program.left(slash + 1) : QString()) + QLatin1String(kHelpFileName);
}

void TKIVOVideoForm::Help2Click() { shell_->OpenDocument(QFile::encodeName(HelpFilePath()).toStdString()); }

void TKIVOVideoForm::Home1Click()
{
    if (!home_page_.isEmpty()) shell_->OpenAddress(home_page_.toStdString());
}

void TKIVOVideoForm::Support1Click()
{
    if (support_address_.isEmpty()) return;
    shell_->OpenAddress("mailto:" + support_address_.toStdString() + "?" + kSupportSubject);
}

void TKIVOVideoForm::GotoFolderBtnClick()
{
    const ConvertJob* job = GetCurrentJob();
    if (!job || job->output_filename[0] == '\0') return;
    const QString name = QFile::decodeName(job->output_filename);
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    QString folder;
    if (slash < 0)
        folder = QDir::currentPath();  // a bare name lies in the current folder
    else if (slash == 0)
        folder = QStringLiteral("/");
    else
        folder = name.left(slash);
    // Only a folder goes to the desktop: handing it anything else could open
    // or run a file a crafted output name points at. A folder that does not
    // exist yet (a stored output folder, say) is made, as the videos folder is
    // at start; the conversion writes into it then.
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        presenter_->ShowMessage(kErrorCaption,
                                QStringLiteral("The folder \"%1\" does not exist and cannot be created.")
                                    .arg(folder).toUtf8().constData());
        return;
    }
    const QFileInfo info(folder);
    if (!info.isDir()) {
        presenter_->ShowMessage(kErrorCaption,
                                QStringLiteral("\"%1\" is not a folder.").arg(folder).toUtf8().constData());
        return;
    }
    shell_->OpenFolder(QFile::encodeName(info.absoluteFilePath()).toStdString());
}

void TKIVOVideoForm::PSPVideoTransfer1Click()
{
    ShowPspVideoForm(this, DefaultOutputFolder.get());
}

void TKIVOVideoForm::ViewCodecLogs1Click() { ShowCodecLogForm(); }

void TKIVOVideoForm::ShowCodecLogForm()
{
    if (!CodecLogForm) CodecLogForm = new TKIVOVideoLogForm(this);
    CodecLogForm->show();
    CodecLogForm->raise();
    CodecLogForm->activateWindow();
}

void TKIVOVideoForm::About1Click()
{
    auto* about = new TAboutForm(this);
    about->exec();
    delete about;
}

void TKIVOVideoForm::Exit1Click() { close(); }

void TKIVOVideoForm::ExitOnSignal()
{
    // An open dialog runs a loop of its own that would keep the program up
    // after this window closed: cancel each, the innermost first.
    for (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this;) {
        if (!modal->close()) break;
        QWidget* next = QApplication::activeModalWidget();
        if (next == modal) break;
        modal = next;
    }
    Exit1Click();
}
