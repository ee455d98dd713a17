// Reads arbitrary bytes as the main form's resource: each either builds the
// form or throws Exception.
#include "FormReader.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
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
