#include "mainwindow/options/video_page.h"

#include <QGridLayout>
#include <QLabel>

#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/skin_check_radio_box.h"
#include "mainwindow/skin_combo_box.h"
#include "mainwindow/skin_edit.h"

VideoPage::VideoPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "VideoPage", QStringLiteral("Video"), parent)
{
    // 1. Controls: Make*(name, ...), initial state, Grid() layout, tab order.

    // 2. The row table (see option_binder.h):
    // AddRows({
    //     {.control = ..., .handler = "...EditExit", .box = ..., .box_handler = "...Click",
    //      .field = Field(&ConvertJob::...)},
    // });

    // 3. Hand-written handlers: wire OnExit / OnClick / OnChange and name them:
    // X->OnExit = [this] { XExit(); };
    // AddHandler(QStringLiteral("XExit"), [this] { XExit(); });
}

void VideoPage::Load(const ConvertJob& job)
{
    OptionPage::Load(job);
    // The controls the rows do not show.
}
