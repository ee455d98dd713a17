#pragma once

// Parses the text of a form resource (see FormValues.h) into its objects.

#include "FormValues.h"

#include <string_view>

// Parses a form text; throws Exception naming `source` and the line.
TFormObject ParseForm(std::string_view Text, const String& Source);
