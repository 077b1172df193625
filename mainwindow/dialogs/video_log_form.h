// The codec log window "Codec Logs": a read-only memo showing the codec log
// list (engine/shared/codec_log.h) that the conversion thread fills while it sets a
// job up. Created once by the main window, shown without being modal, hidden
// when closed and kept until the main window goes. Its timer copies the new
// entries twice a second, holding the list's lock while it copies. UI thread.
#pragma once

#include <QWidget>
#include <cstddef>

class QPlainTextEdit;
class QTimer;

class TKIVOVideoLogForm : public QWidget {
    Q_OBJECT

public:
    explicit TKIVOVideoLogForm(QWidget* owner);

    // Brings the memo up to date with the list: only the new entries when the
    // list grew, the whole list after it was cleared.
    void Timer1Timer();

    // Entries of the list the memo shows. Kept here, not read off the memo:
    // an entry holding a line break fills more than one memo line.
    size_t CopiedEntries() const { return copied_; }

    QPlainTextEdit* VideoCodecMemo;
    QTimer* Timer1;

private:
    void FormCreate();

    size_t copied_ = 0;
    unsigned long long clears_seen_ = 0;  // the list's Clear() count at the last copy
};
