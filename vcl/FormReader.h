#pragma once

// Streaming: builds a form from the text of its form resource (FormValues.h).

#include "Classes.h"

#include <string_view>

class TControl;

// Builds Form, a TForm, from a form text: creates the controls by their
// registered class names (ClassRegistry.h), sets their properties, binds the
// form's published fields and handlers by name and sets the tab order.
// Throws Exception naming `source` and the line on anything it cannot do.
// The form comes as a control: TForm reads its resource through this unit,
// which therefore cannot include Forms.
void ReadForm(TControl* Form, std::string_view Text, const String& Source);
