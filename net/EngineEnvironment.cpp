#include "EngineEnvironment.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Each variable set for the engine, with what the user had, if anything.
std::vector<std::pair<QByteArray, std::optional<QByteArray>>>& userValues() {
    static std::vector<std::pair<QByteArray, std::optional<QByteArray>>> values;
    return values;
}

} // namespace

void EngineEnvironment::Set(const char* name, const QByteArray& value) {
    auto& values = userValues();
    const bool known =
        std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (!known)
        values.emplace_back(name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt);
    qputenv(name, value);
}

QProcessEnvironment EngineEnvironment::ForOtherPrograms() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : userValues()) {
        const QString key = QString::fromLatin1(name);
        if (value)
            environment.insert(key, QString::fromLocal8Bit(*value));
        else
            environment.remove(key);
    }
    return environment;
}
