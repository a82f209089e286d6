#include "room/tpanelrunway.h"

TPanelRunWay::TPanelRunWay(QWidget* parent) : QWidget(parent) {}
