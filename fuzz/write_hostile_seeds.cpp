// Writes each hostile script of the tests to DIR/<row name>.lua.
#include "hostile_rows.h"

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const hostile::Row& row : hostile::kRows) {
        std::ofstream out(dir / (std::string(row.name) + ".lua"), std::ios::binary);
        out << row.text;
        if (!out) return 1;
    }
    return 0;
}
