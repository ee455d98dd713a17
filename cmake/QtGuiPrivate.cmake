# The class library's held keys reach the platform's input method, which only
# Qt's private API offers (vcl/HeldInput.cpp). From Qt 6.9 that is a package of
# its own; found by the top of a project, so that every folder that links the
# class library sees its target. It is used knowingly: no warning.
set(QT_NO_PRIVATE_MODULE_WARNING ON)
if(Qt6_VERSION VERSION_GREATER_EQUAL 6.9)
  find_package(Qt6 REQUIRED COMPONENTS GuiPrivate)
endif()
