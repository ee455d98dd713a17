#pragma once

// Control classes by name, for form resources to create them. Each control
// unit registers its own classes in its initialisation, so a new control
// needs no change to the code that reads forms.

#include "Classes.h"

class TControl;

// The class of a control, as the function that makes one.
using TControlClass = TControl* (*)(TComponent* AOwner);

// Registers Class under ClassName; a name already taken keeps its class.
void RegisterClass(const char* ClassName, TControlClass Class);

// Registers a control class under its own name, as form resources give it.
template <class TControlType>
void RegisterClass() {
    RegisterClass(TControlType::staticMetaObject.className(),
                  [](TComponent* AOwner) -> TControl* { return new TControlType(AOwner); });
}

// The class registered under ClassName, or null.
TControlClass GetClass(const String& ClassName);
