/*
 * Defines an action that carries a job and a stream index.
 */
#include "mainwindow/kivo_menu_item.h"

TKIVOMenuItem::TKIVOMenuItem(QObject* owner) : QAction(owner) {}

TKIVOMenuItem::~TKIVOMenuItem() = default;
