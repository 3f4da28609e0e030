// The installed program as a user runs it: a process of its own on the X server, driven by
// keyboard and window messages, with an empty home directory.
#include "FakeSites.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// What a window manager sends for the close box.
bool sendDeleteWindow(quint32 window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&ev));
    const bool ok = !xcb_request_check(c, sent);
    xcb_disconnect(c);
    return ok;
}

QByteArray procFile(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The engine's sandbox puts the processes that run pages under a seccomp filter; they are
// forked from its zygote and carry the zygote's command line.
int sandboxedProcesses(const QList<qint64>& processes) {
    return int(std::count_if(processes.begin(), processes.end(), [](qint64 pid) {
        return procFile(pid, "status").contains("Seccomp:\t2");
    }));
}

QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    return out;
}

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT

    FakeSites sites;

private Q_SLOTS:
    void searchesAndEndsWithCodeZero_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("aboutOpen");
        QTest::addColumn<bool>("stillLoading");
        QTest::addColumn<bool>("normalUser");
        // The shown pane's site asks for a login, and the window asking for it is open.
        QTest::addColumn<bool>("pageAsking");
        QTest::newRow("File > Exit") << true << false << false << false << false;
        QTest::newRow("close box") << false << false << false << false << false;
        QTest::newRow("File > Exit, About open") << true << true << false << false << false;
        QTest::newRow("close box, About open") << false << true << false << false << false;
        QTest::newRow("File > Exit, four panes loading") << true << false << true << false << false;
        QTest::newRow("File > Exit, a page asking") << true << false << false << false << true;
        QTest::newRow("close box, a page asking") << false << false << false << false << true;
        // Run as root, the test starts the program as a normal user, as users run it.
        QTest::newRow("normal user") << true << false << false << true << false;
    }

    void searchesAndEndsWithCodeZero() {
        QFETCH(bool, byMenu);
        QFETCH(bool, aboutOpen);
        QFETCH(bool, stillLoading);
        QFETCH(bool, normalUser);
        QFETCH(bool, pageAsking);
        sites.reset();
        if (pageAsking) {
            // A login, asked for beside the page; held until every site has its request, which
            // are counted before the site's favicon asks as well.
            sites.setAnswer("search.ebay.com", FakeSites::Answer::Login);
            sites.hold("search.ebay.com");
        }
        sites.clear();
        const bool asOther = normalUser && ::geteuid() == 0;
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The user trusts the sites' authority, as a user or an administrator may.
        QVERIFY(testsupport::trustTestAuthority(home.path()));
        const QStringList trusted = filesUnder(home.path());
        if (asOther) {
            QVERIFY(QProcess::execute(QStringLiteral("chown"),
                                      {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNobody),
                                       home.path()}) == 0);
            QVERIFY(::chown(qPrintable(runtime.path()), kNobody, kNobody) == 0);
        }
        if (stillLoading)
            for (const char* host : {"search.ebay.com", "search.auctions.yahoo.com",
                                     "www.bidway.com", "www.amazon.com"})
                sites.setDelay(host, 60000);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QString::fromLatin1(sites.proxySwitch()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // This test process turned the engine's sandbox off for itself when run as root; the
        // program decides that for itself.
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane");
        if (asOther) {
            // The build tree may sit where that user cannot reach; the program is one file.
            const QString copy = runtime.filePath(QStringLiteral("tolvane"));
            QVERIFY(QFile::copy(binary, copy));
            binary = copy;
            QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
            const qsizetype at = lsan.indexOf(QLatin1String("suppressions="));
            if (at >= 0) {
                const qsizetype from = at + 13;
                const qsizetype to = lsan.indexOf(QLatin1Char(':'), from);
                const QString file = lsan.mid(from, to < 0 ? -1 : to - from);
                const QString fileCopy = runtime.filePath(QStringLiteral("lsan.supp"));
                QVERIFY(QFile::copy(file, fileCopy));
                env.insert(QStringLiteral("LSAN_OPTIONS"), lsan.replace(file, fileCopy));
            }
            program.setProcessEnvironment(env);
        }
        if (asOther)
            program.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534",
                                                      "--clear-groups", "--", binary,
                                                      "--no-list-updates"});
        else // No test reaches the lists' publishers.
            program.start(binary, {QStringLiteral("--no-list-updates")});
        QVERIFY(program.waitForStarted());

        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = xdotool({"search", "--onlyvisible", "--name", "^Tolvane$"})).isEmpty(),
            20000);
        xdotool({"windowfocus", "--sync", window});
        xdotool({"type", "--delay", "30", "brass lamp"});
        xdotool({"key", "--delay", "30", "Tab", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(sites.requests().size(), 4, 20000);
        if (pageAsking)
            sites.release("search.ebay.com");
        for (const FakeSites::Request& r : sites.requests())
            QVERIFY2(r.target.contains("brass%20lamp"), r.target.constData());

        // The pages' web processes start as their pages commit, after the requests arrive.
        QList<qint64> engineProcesses;
        const auto started = [&] {
            engineProcesses = testsupport::descendantsOf(program.processId());
            return !engineProcesses.isEmpty() &&
                   (!normalUser || sandboxedProcesses(engineProcesses) >= 4);
        };
        // One for each pane's page at least, under the sandbox for a normal user.
        QTRY_VERIFY2_WITH_TIMEOUT(
            started(), qPrintable(QString::number(sandboxedProcesses(engineProcesses))), 20000);
        if (pageAsking) {
            QTRY_VERIFY_WITH_TIMEOUT(
                !xdotool({"search", "--onlyvisible", "--name", "^search.ebay.com$"}).isEmpty(),
                20000);
            xdotool({"windowfocus", "--sync", window});
        }
        if (aboutOpen) { // Help > About, the menu's first item
            xdotool({"key", "--delay", "100", "alt+h", "Return"});
            QTRY_VERIFY_WITH_TIMEOUT(
                !xdotool({"search", "--onlyvisible", "--name", "^About$"}).isEmpty(), 10000);
            xdotool({"windowfocus", "--sync", window});
        }
        if (byMenu) // File has no access key: open View, step left to File, take its first item.
            xdotool({"key", "--delay", "100", "alt+v", "Left", "Return"});
        else
            QVERIFY2(sendDeleteWindow(window.toUInt()), qPrintable(window));
        QElapsedTimer ending;
        ending.start();
        QVERIFY(program.waitForFinished(15000));
        qInfo("ended %lld ms after it was asked to", ending.elapsed());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Run as root the engine cannot sandbox its pages, and the program says so, once.
        const QByteArray said = program.readAllStandardError();
        (void)std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
        QCOMPARE(said.count("sandbox is off"), ::geteuid() == 0 && !asOther ? 1 : 0);
        for (qint64 pid : engineProcesses)
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 5000);

        // Nothing of the program's, its engine's or the graphics stack's is left in the home
        // directory.
        QCOMPARE(filesUnder(home.path()), trusted);
    }
};

TOLVANE_TEST_MAIN(ProcessTest)
#include "tst_process.moc"
