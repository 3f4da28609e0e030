#include "EnginePage.h"

EnginePage::EnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

QWebEnginePage* EnginePage::createWindow(WebWindowType) {
    return this;
}
