// Reads arbitrary bytes as the main form's resource: each either builds the
// form or throws Exception.
#include "FormReader.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

// The application frees Qt's caches as it goes, and needs Qt's static objects
// for that: as a static itself it would go after those made later, and Qt
// 6.11's font engines would be left for the leak check. An object of the
// thread goes as the process exits, before any static one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static thread_local QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TForm1 form(nullptr);
    try {
        ReadForm(&form, {reinterpret_cast<const char*>(data), size}, "fuzz");
    } catch (const Exception&) {
    }
    return 0;
}
