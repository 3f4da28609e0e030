/*
 * Loads help pages as QTextBrowser does and replaces each fact marker in an HTML page with the
 * text that facts_ returns for its name.
 */
#include "HelpBrowser.h"

#include <QRegularExpression>
#include <QTextDocument>

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::HtmlResource || !facts_)
        return resource;
    QString html = resource.typeId() == QMetaType::QByteArray
                       ? QString::fromUtf8(resource.toByteArray())
                       : resource.toString();
    static const QRegularExpression fact(QStringLiteral("<!--fact:([a-z-]+)-->"));
    if (!html.contains(fact))
        return resource;
    QString out;
    qsizetype at = 0;
    for (const QRegularExpressionMatch& m : fact.globalMatch(html)) {
        // For "a<!--fact:engine-->b" the match spans 1 to 19, so "a", the fact and "b" are joined;
        // inserted text is not searched again.
        out += QStringView(html).mid(at, m.capturedStart() - at);
        out += facts_(m.captured(1));
        at = m.capturedEnd();
    }
    out += QStringView(html).mid(at);
    return out;
}
