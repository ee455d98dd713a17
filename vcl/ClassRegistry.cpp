#include "ClassRegistry.h"

#include <map>

namespace {

// Built on first use: units register from their static initialisation.
std::map<String, TControlClass>& Registry() {
    static std::map<String, TControlClass> classes;
    return classes;
}

}  // namespace

void RegisterClass(const char* ClassName, TControlClass Class) { Registry().emplace(ClassName, Class); }

TControlClass GetClass(const String& ClassName) {
    const auto it = Registry().find(ClassName);
    return it == Registry().end() ? nullptr : it->second;
}
