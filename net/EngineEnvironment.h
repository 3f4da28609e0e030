#pragma once

#include <QProcessEnvironment>

class QByteArray;

// The environment variables this process sets for its web engine (its switches, no OpenGL or
// Vulkan without a GPU), and the user's own values of them, which other programs started from
// here get back.
class EngineEnvironment {
public:
    // Sets an environment variable for this process's engine only.
    static void Set(const char* name, const QByteArray& value);
    // The environment as the user started Tolvane with it.
    static QProcessEnvironment ForOtherPrograms();
};
