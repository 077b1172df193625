// TKIVOMenuItem: an entry of the stream-choice sub-menus, carrying the job
// and the stream (0-based among all of the source's streams) it names. Made
// by the context menu's rebuild, deleted by the next one. UI thread.
#pragma once

#include <QAction>

struct ConvertJob;

class TKIVOMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TKIVOMenuItem(QObject* owner);
    ~TKIVOMenuItem() override;

    ConvertJob* Job = nullptr;
    int StreamIndex = 0;
};
