#pragma once

#include <QString>

// What is the engine's as a whole, for every pane at once: the switches it starts with (read
// once, before the application object exists), whether its pages run sandboxed and with the
// script engine's JIT, and its versions.
class EngineSetup {
public:
    // Call before the application object exists: the engine reads its switches at start.
    static void PrepareProcess();
    // Whether the script engine is asked to run without its JIT compilers, and so without
    // WebAssembly.
    static bool ScriptsWithoutJit();
    // What a page of the program's own found; the help says what is, not what was asked.
    static void NoteWebAssembly(bool present);
    static bool ScriptsRunWithoutJit();
    // Whether pages run outside the engine's sandbox, as they must when run as root.
    static bool SandboxOff();
    // What the panes tell sites they are, from the engine's own user agent: Chromium's reduced
    // string for the engine's real Chrome major version, without the Qt WebEngine token that
    // sites misread and few people send.
    static QString ReducedUserAgent(const QString& engineAgent);
    // The engine the panes run, for the help: its version, Chromium's and the security patches',
    // and the user agent the panes send (userAgent).
    static QString EngineVersionsHtml(const QString& userAgent);
};
