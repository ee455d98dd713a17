/*
 * Creates the controls of a parsed form depth first and gives each its parent, its field in the
 * form and its properties. Fields and event handlers are found by name through Qt's meta-objects,
 * so the names in the resource must match those in the form class. The names and controls gathered
 * on the way serve the two closing passes: the check for unbound fields and the tab order, which
 * needs the TabOrder values already set. A failure throws at once and leaves the form with what
 * was built until then.
 */
#include "FormReader.h"

#include "ClassRegistry.h"
#include "Controls.h"
#include "FormParser.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QWidget>

#include <algorithm>
#include <set>

namespace {

// Published fields are the form's properties that point at components.
bool IsComponentField(const QMetaProperty& property) {
    const QMetaObject* type = property.metaType().metaObject();
    // The pointer flag is tested as well because an enum's type can also have a meta-object, that
    // of the class around it.
    return (property.metaType().flags() & QMetaType::PointerToQObject) && type &&
           type->inherits(&TComponent::staticMetaObject);
}

class TFormBuilder {
public:
    TFormBuilder(TControl* form, const String& source) : form_(form), source_(source) {}

    void Build(const TFormObject& root) {
        // metaObject is virtual and names the final class only once its constructor runs; called
        // from a base constructor, this check would see the base's name.
        const String className = form_->metaObject()->className();
        if (root.ClassName != className)
            Fail(root.Line, "the resource describes " + root.ClassName + ", not " + className);
        form_->setObjectName(QString::fromStdString(root.Name));
        SetProperties(form_, root);
        for (const TFormObject& child : root.Children) Child(form_, child);
        CheckFieldsBound(root.Line);
        SetTabOrder(form_);
    }

private:
    TControl* form_;
    const String& source_;
    std::set<String> names_;
    // In order of creation, a parent before its children; SetTabOrder relies on this order for
    // ties.
    std::vector<TControl*> created_;

    [[noreturn]] void Fail(int line, const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line) + ": " + what);
    }

    void Child(TControl* parent, const TFormObject& object) {
        const TControlClass controlClass = GetClass(object.ClassName);
        if (!controlClass) Fail(object.Line, "class " + object.ClassName + " not found");
        // Names are unique across the form, not per parent: each object sets the form field of its
        // name, and a second one would overwrite the first.
        if (!names_.insert(object.Name).second)
            Fail(object.Line, "a component named " + object.Name + " already exists");
        TControl* control = controlClass(form_);  // the form owns it from here on
        control->setObjectName(QString::fromStdString(object.Name));
        control->SetParent(parent);
        created_.push_back(control);
        BindField(control, object);
        SetProperties(control, object);
        for (const TFormObject& child : object.Children) Child(control, child);
    }

    void BindField(TControl* control, const TFormObject& object) {
        const QMetaObject* meta = form_->metaObject();
        const int index = meta->indexOfProperty(object.Name.c_str());
        // The search includes inherited properties, so an object called objectName finds QObject's
        // string property and is refused by the type test.
        if (index < 0 || !IsComponentField(meta->property(index)))
            Fail(object.Line, String(meta->className()) + " has no field " + object.Name);
        const QMetaProperty field = meta->property(index);
        // The QVariant below takes the bare pointer as being of the field's type without looking
        // at the object, so the class is checked first. A field of a base class accepts a derived
        // control, not the reverse.
        if (!control->metaObject()->inherits(field.metaType().metaObject()))
            Fail(object.Line, "field " + object.Name + " is not of class " + object.ClassName);
        QObject* pointer = control;  // single inheritance: same address as TMemo* etc.
        if (!field.write(form_, QVariant(field.metaType(), &pointer)))
            Fail(object.Line, "field " + object.Name + " cannot be set");
    }

    void CheckFieldsBound(int line) const {
        const QMetaObject* meta = form_->metaObject();
        // Starts past the inherited properties, at those the form's final class declares. A
        // missing object has no line of its own, so the root's is reported.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty field = meta->property(i);
            if (IsComponentField(field) && !names_.count(field.name()))
                Fail(line, String("field ") + field.name() + " has no object in the resource");
        }
    }

    void SetProperties(TControl* control, const TFormObject& object) {
        for (const TFormProperty& property : object.Properties) {
            // A copy, since the event is filled in here and the parsed object is const.
            TFormValue value = property.Value;
            // Both conditions count: a number given to a name starting with On is passed on as a
            // plain value. Handler runs outside the try, so its error is not wrapped a second
            // time.
            if (property.Name.starts_with("On") && value.Kind == TFormValue::TKind::Identifier)
                value.Event = Handler(property.Line, value.Text);
            bool known = false;
            try {
                known = control->SetProperty(property.Name, value);
            } catch (const Exception& e) {
                // SetProperty knows nothing of the resource, so the position and the property's
                // full name are added here.
                Fail(property.Line, object.Name + "." + property.Name + ": " + e.Message);
            }
            if (!known)
                Fail(property.Line, "property " + property.Name + " does not exist in " +
                                        object.ClassName);
        }
    }

    // A published method of the form that takes the sender.
    TNotifyEvent Handler(int line, const String& name) const {
        const QMetaObject* meta = form_->metaObject();
        // Methods are looked up by signature text: OkClick is sought as OkClick(TObject*), so one
        // with other parameters is not found.
        const QByteArray signature = QMetaObject::normalizedSignature((name + "(TObject*)").c_str());
        const int index = meta->indexOfMethod(signature.constData());
        if (index < 0)
            Fail(line, String(meta->className()) + " has no method " + name + "(TObject* Sender)");
        const QMetaMethod method = meta->method(index);
        TControl* form = form_;
        // Captures the form rather than this, because the builder is gone by the time an event
        // fires. The form must outlive the handler. The direct connection runs the method before
        // the call returns.
        return [form, method](TObject* sender) {
            method.invoke(form, Qt::DirectConnection, Q_ARG(TObject*, sender));
        };
    }

    // Each parent's focus chain follows TabOrder; equal values keep the
    // order of creation.
    void SetTabOrder(TControl* parent) const {
        std::vector<TControl*> children;
        for (TControl* control : created_)
            if (control->Parent() == parent) children.push_back(control);
        std::stable_sort(children.begin(), children.end(), [](TControl* x, TControl* y) {
            // As unsigned, -1 is the largest value: orders 2, -1, 0 become 0, 2, -1.
            return unsigned(x->TabOrder()) < unsigned(y->TabOrder());  // -1: unset, last
        });
        // Each call puts the second widget after the first, so the pairs are linked front to back.
        // With fewer than two children nothing happens.
        for (std::size_t i = 1; i < children.size(); ++i)
            QWidget::setTabOrder(children[i - 1]->Widget(), children[i]->Widget());
        for (TControl* child : children) SetTabOrder(child);
    }
};

}  // namespace

void ReadForm(TControl* Form, std::string_view Text, const String& Source) {
    // The whole text is parsed before Build starts, so a syntax error leaves the form untouched.
    TFormBuilder(Form, Source).Build(ParseForm(Text, Source));
}
