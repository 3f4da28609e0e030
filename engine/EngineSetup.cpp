#include "EngineSetup.h"

#include "StandIns.h"

#include "gate/ProxyGate.h"
#include "net/EngineEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QVersionNumber>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QtWebEngineCore/qtwebenginecoreversion.h>

#include <cstdio>

#include <unistd.h>

namespace {

void setUnlessSet(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name))
        EngineEnvironment::Set(name, value);
}

// A GPU shows itself as a DRM render node; without one, OpenGL is only a software rasteriser.
bool haveRenderNode() {
    return !QDir(QStringLiteral("/dev/dri"))
                .entryList({QStringLiteral("renderD*")}, QDir::System)
                .isEmpty();
}

// The engine the program runs on, which may be newer than the one it was built with (Debian
// 13's backports carry a newer one for the same Qt).
bool engineAtLeast(int major, int minor) {
    return QVersionNumber::fromString(QLatin1String(qWebEngineVersion())) >=
           QVersionNumber(major, minor);
}

} // namespace

bool EngineSetup::ScriptsWithoutJit() {
    // Measured: Qt 6.4's engine (Chromium 102) shows result pages a third later without it on
    // two cores; Qt 6.8's (Chromium 122) is as fast either way.
    return engineAtLeast(6, 8);
}

bool EngineSetup::SandboxOff() {
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

namespace {
// What the engine's own start page found: -1 not yet known, 0 no WebAssembly, 1 WebAssembly.
int webAssemblySeen = -1;
} // namespace

void EngineSetup::NoteWebAssembly(bool present) {
    const bool first = webAssemblySeen < 0;
    webAssemblySeen = present ? 1 : 0;
    // Said once, and only where the engine did not do as it was asked.
    if (first && present && ScriptsWithoutJit())
        (void)std::fputs("tolvane: the web engine did not take --jitless: pages run scripts with "
                         "its just-in-time compiler and WebAssembly\n",
                         stderr);
}

bool EngineSetup::ScriptsRunWithoutJit() {
    return webAssemblySeen < 0 ? ScriptsWithoutJit() : webAssemblySeen == 0;
}

QString EngineSetup::ReducedUserAgent(const QString& engineAgent) {
    static const QRegularExpression chrome(QStringLiteral("\\bChrome/(\\d+)\\."));
    static const QRegularExpression platform(QStringLiteral("^Mozilla/5\\.0 \\(([^)]*)\\)"));
    QString major = chrome.match(engineAgent).captured(1);
    if (major.isEmpty())
        major = QString::fromLatin1(qWebEngineChromiumVersion()).section(QLatin1Char('.'), 0, 0);
    // Chromium names one platform for every Linux machine, whatever its processor.
    QString system = platform.match(engineAgent).captured(1);
    if (system.isEmpty() || system.contains(QLatin1String("Linux")))
        system = QStringLiteral("X11; Linux x86_64");
    return QStringLiteral("Mozilla/5.0 (%1) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/%2.0.0.0 Safari/537.36")
        .arg(system, major);
}

QString EngineSetup::EngineVersionsHtml(const QString& userAgent) {
    return QStringLiteral("<table><tr><td>Qt WebEngine</td><td>%1</td></tr>"
                          "<tr><td>Chromium</td><td>%2</td></tr>"
                          "<tr><td>Chromium security patches</td><td>%3</td></tr>"
                          "<tr><td>Scripts</td><td>%4</td></tr>"
                          "<tr><td>Connections</td><td>%5</td></tr>"
                          "<tr><td>Sites are told</td><td>%6</td></tr></table>")
        .arg(QString::fromLatin1(qWebEngineVersion()).toHtmlEscaped(),
             QString::fromLatin1(qWebEngineChromiumVersion()).toHtmlEscaped(),
             QString::fromLatin1(qWebEngineChromiumSecurityPatchVersion()).toHtmlEscaped(),
             ScriptsRunWithoutJit()
                 ? QStringLiteral("without the just-in-time compiler; no WebAssembly")
                 : QStringLiteral("with the just-in-time compiler"),
             ProxyGate::Instance()
                 ? QStringLiteral("through Tolvane's gate on this computer, which opens one to a "
                                  "host the filter lists name only once a request was let go "
                                  "there: this engine follows a site's redirect before it asks "
                                  "the filter lists")
             : engineAtLeast(6, 10)
                 ? QStringLiteral("straight from the engine, which asks the filter lists "
                                  "before it follows a site's redirect")
                 : QStringLiteral("straight from the engine, which follows a site's "
                                  "redirect before it asks the filter lists: the proxy "
                                  "settings given to it leave Tolvane's gate out"),
             userAgent.toHtmlEscaped());
}

void EngineSetup::PrepareProcess() {
    // Chromium will not start its sandbox as root; every other user keeps it.
    if (::geteuid() == 0)
        EngineEnvironment::Set("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // Engine switches, after any the user gave (those still win where they say the same).
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Scripts run without the JIT where that costs little: the engine gets no security fixes,
    // and most exploited bugs of its script engine are in the optimising compilers.
    // WebAssembly goes with them, said first so that the script engine does not warn of it in
    // every web process; the script engines of Qt 6.10 and later no longer know
    // --no-expose-wasm, and drop a whole value that names a flag they do not know.
    QByteArray scripts;
    if (ScriptsWithoutJit())
        scripts = engineAtLeast(6, 10) ? "--jitless" : "--no-expose-wasm --jitless";
    // On Qt 6.4's engine the memory reducer's collections keep every page's worker threads
    // busy once it goes quiet, the frozen hidden panes' too, for no memory saved; later
    // engines need it to give back what hidden panes hold.
    if (!engineAtLeast(6, 5))
        scripts += " --no-memory-reducer";
    if (!scripts.trimmed().isEmpty())
        flags.prepend("--js-flags=\"" + scripts.trimmed() + "\" ");
    // Every site in a web process of its own, so one site's crash or memory never reaches
    // another pane, without the spare process that isolation would keep waiting; low-end mode
    // keeps the script heaps small, or the engine keeps the pages a pane has left.
    // TOLVANE_LOW_END=off leaves low-end mode out, so that its price can be measured.
    flags.prepend(qgetenv("TOLVANE_LOW_END") == "off" ? QByteArray()
                                                      : "--enable-low-end-device-mode ");
    flags.prepend("--site-per-process --disable-features=SpareRendererForSitePerProcess ");
    // Those engines follow a script's redirect before the request guard hears of it: their
    // connections go through the gate, which opens ways only where the guard let a request go.
    // TOLVANE_PROXY_GATE=off leaves it out, so that its price can be measured on one build.
    const bool gateOff = qgetenv("TOLVANE_PROXY_GATE") == "off";
    if (gateOff && !engineAtLeast(6, 10))
        (void)std::fputs("tolvane: TOLVANE_PROXY_GATE=off: a site's redirects may reach hosts "
                         "the filter lists block\n",
                         stderr);
    else if (!engineAtLeast(6, 10) && !ProxyGate::Prepare(&flags))
        (void)std::fputs("tolvane: the proxy settings given to the web engine are of a kind the "
                         "panes' proxy gate cannot follow: a site's redirects may reach hosts "
                         "the filter lists block\n",
                         stderr);
    EngineEnvironment::Set("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    // With no GPU, the OpenGL stack is a software rasteriser that costs ~70 MB and start-up
    // time for nothing: Qt draws the panes in software, and faster. With a GPU, GL stays.
    // The two go together: without GL, the engine's views need Qt Quick's software renderer.
    const bool gpu = haveRenderNode();
    const QByteArray quick = qgetenv("QT_QUICK_BACKEND");
    if (!gpu && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") &&
        (quick.isEmpty() || quick == "software")) {
        EngineEnvironment::Set("QT_XCB_GL_INTEGRATION", "none");
        EngineEnvironment::Set("QT_QUICK_BACKEND", "software");
    }
    // Qt 6.8's engine still asks Vulkan for the GPU's vendor at start; with no GPU that is
    // Mesa's software Vulkan, which would leave its shader cache in the home folder. A user who
    // chose a cache folder or setting keeps it.
    if (!gpu && !qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"))
        setUnlessSet("MESA_SHADER_CACHE_DISABLE", "true");
    // Nor need it load Mesa's Vulkan drivers to hear that (~55 MB on Qt 6.8's engine, in the
    // browser process): with no GPU they have nothing to report. A user's own choice of
    // drivers stays.
    if (!gpu && !qEnvironmentVariableIsSet("VK_ICD_FILENAMES") &&
        !qEnvironmentVariableIsSet("VK_ADD_DRIVER_FILES"))
        setUnlessSet("VK_DRIVER_FILES", "/dev/null/none");
    // Screen readers get the pages' own content, not just an empty document.
    setUnlessSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    StandIns::RegisterScheme();
}
