#pragma once

// Streaming: builds a form from the text of its form resource (FormValues.h).

#include "Classes.h"

#include <string_view>

class TForm;

// Builds Form from a form text: creates the controls by class name, sets
// their properties, binds the form's published fields and handlers by name.
// Throws Exception naming `source` and the line on anything it cannot do.
void ReadForm(TForm* Form, std::string_view Text, const String& Source);
