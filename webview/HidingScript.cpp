#include "HidingScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

void HidingScript::Apply(QWebEngineScriptCollection& scripts, const QString& css) {
    static const QString name = QStringLiteral("tolvane-element-hiding");
    for (const QWebEngineScript& old : scripts.find(name))
        scripts.remove(old);
    if (css.isEmpty())
        return;
    // As a JSON string: no sheet can end the script or change what it does.
    const QByteArray quoted = QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The document has no element yet when the script runs: the sheet goes in with the first.
    script.setSourceCode(
        QStringLiteral(
            "(() => { const css = %1[0]; const add = () => { const s = "
            "document.createElement('style'); s.textContent = css; "
            "(document.head || document.documentElement).appendChild(s); }; "
            "if (document.documentElement) { add(); return; } "
            "new MutationObserver((_, o) => { if (document.documentElement) { o.disconnect(); "
            "add(); } }).observe(document, {childList: true}); })();")
            .arg(QString::fromUtf8(quoted)));
    scripts.insert(script);
}
