// Shared by the option page tests: typing into a control as a user would,
// running the handler its focus loss runs, and reading what was said.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "engine/job/codec_options.h"
#include "engine/job/job.h"
#include "fake_option_host.h"
#include "mainwindow/options/option_page.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_spin_edit.h"

// Replaces a control's text the way typing does (no clamping, no validation
// beyond what the line edit itself does).
inline void TypeInto(QWidget* control, const char* text)
{
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) edit = control->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr) << control->objectName().toStdString();
    edit->setText(QString::fromUtf8(text));
}

// The message a handler queued, "" when none; afterwards nothing is pending.
inline std::string TakeMessage(FakeOptionHost& host)
{
    QApplication::processEvents();
    if (host.presenter.shown.empty()) return "";
    const std::string text = host.presenter.shown.back().text;
    host.presenter.shown.clear();
    return text;
}

// The pairs of a job as "name=value", in list order.
inline std::vector<std::string> PairList(const ConvertJob* job)
{
    std::vector<std::string> pairs;
    for (int i = 0; i < job->codec_options->Count; ++i)
        pairs.push_back(std::string(job->codec_options->Items[i].name) + "=" + job->codec_options->Items[i].value);
    return pairs;
}

// A page in a window that is shown and active, so that the focus moves as a
// user's would and leaving a control runs its handler through the dispatcher.
template <typename Page>
struct ShownPage {
    ShownPage()
    {
        window.setLayout(new QVBoxLayout);
        page = new Page(host, &window);
        window.layout()->addWidget(page);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Focus into `from`, type, then move the focus to `to` by Tab.
    void TypeAndLeave(QWidget* from, const char* text, QWidget* to)
    {
        from->setFocus(Qt::OtherFocusReason);
        TypeInto(from, text);
        to->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    static bool HasFocus(QWidget* control)
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == control || control->isAncestorOf(focus));
    }
    FakeOptionHost host;
    QWidget window;
    Page* page;
};

// Every control exists under its name with a name for assistive tools, and
// the page has exactly these handlers.
inline void ExpectControlsAndHandlers(OptionPage& page, const std::vector<const char*>& controls,
                                      const std::vector<const char*>& handlers)
{
    for (const char* control : controls) {
        auto* widget = page.findChild<QWidget*>(QLatin1String(control));
        ASSERT_NE(widget, nullptr) << control;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr) << control;
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << control << " has no accessible name";
    }
    for (const char* handler : handlers) EXPECT_TRUE(page.Binder().HasHandler(QLatin1String(handler))) << handler;
    EXPECT_EQ(page.Binder().HandlerNames().size(), static_cast<qsizetype>(handlers.size()))
        << page.Caption().toStdString() << ": a handler the layout does not name";
}
