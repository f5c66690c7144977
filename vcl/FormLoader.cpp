/*
 * Fills a form from the description stored in the exe's resources. Load reads and parses the whole
 * text before it touches the form, then sets the form's own properties, creates the components
 * depth first, and calls Loaded on them only when all of them are set up. Loading carries what the
 * steps share: the form, its FormClass with the known fields and handlers, and the source name for
 * messages. Any Exception raised while a property is applied is raised again with its line.
 */
#include "vcl/FormLoader.h"

#include <windows.h>

#include <cwctype>
#include <iterator>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/FormDescription.h"
#include "vcl/Forms.h"

namespace {

// The component classes a description may name.
struct ComponentClass {
  const wchar_t* name;
  TComponent* (*create)(TComponent* owner);
};
// A component class can be named in a description only if it has an entry here. Names are compared
// exactly, including case.
const ComponentClass kComponentClasses[] = {
    {L"TTimer", [](TComponent* owner) -> TComponent* { return new TTimer(owner); }},
};

const ComponentClass* findComponentClass(const std::wstring& name) {
  for (const ComponentClass& componentClass : kComponentClasses)
    if (name == componentClass.name) return &componentClass;
  return nullptr;
}

// OnTimer, OnClick: events are the properties named On + a capital.
bool isEventName(const std::wstring& name) {
  // The length is tested first so that name[2] exists. OnTimer is an event; On, Online and any
  // dotted name are ordinary properties.
  return name.size() > 2 && name[0] == L'O' && name[1] == L'n' && std::iswupper(name[2]) &&
         name.find(L'.') == std::wstring::npos;
}

std::wstring readResourceText(const std::wstring& resourceName, const std::wstring& className) {
  HMODULE exe = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(exe, resourceName.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource)
    throw Exception(UnicodeString(L"No form description for " + className + L": the program has no RCDATA resource " +
                                  resourceName));
  // The bytes belong to the loaded exe, so nothing is freed here; decoding copies them into a
  // string of its own.
  HGLOBAL loaded = LoadResource(exe, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) throw Exception(UnicodeString(L"Cannot read the form description " + resourceName));
  return DecodeFormDescription(std::string_view(static_cast<const char*>(bytes), SizeofResource(exe, resource)));
}

}  // namespace

// Holds references to the form and its FormClass, so it must not outlive the Load call that
// creates it.
class FormLoader::Loading {
 public:
  Loading(TForm& form, const FormClass& formClass, std::wstring source)
      : form_(form), formClass_(formClass), source_(std::move(source)) {}

  [[noreturn]] void fail(int line, const std::wstring& what) const {
    throw Exception(UnicodeString(source_ + L" line " + std::to_wstring(line) + L": " + what));
  }

  void setProperties(TComponent& component, const ObjectDescription& object) const {
    const std::wstring& label = object.name.empty() ? object.className : object.name;
    for (const StoredProperty& property : object.properties) {
      try {
        if (isEventName(property.name)) {
          const std::wstring& handlerName = property.value.AsIdentifier();
          const FormClass::HandlerBinder* binder = formClass_.findHandler(handlerName);
          if (!binder) throw Exception(UnicodeString(formClass_.className() + L" has no handler " + handlerName));
          // The binder ties the named handler to this form; the component gets the finished event
          // and never sees the handler's name.
          component.SetStoredEvent(property.name, (*binder)(form_));
        } else {
          component.SetStoredProperty(property.name, property.value);
        }
      } catch (const Exception& e) {
        fail(property.line, label + L"." + property.name + L": " + e.Message.str());
      }
    }
  }

  // Every component is owned by the form, also one nested in another.
  void createComponents(const ObjectDescription& parent, std::vector<TComponent*>& created) const {
    for (const ObjectDescription& child : parent.children) {
      const ComponentClass* componentClass = findComponentClass(child.className);
      if (!componentClass) fail(child.line, L"unknown component class " + child.className);
      // Asked before the component is created, so a duplicate is refused without making a second
      // one. Unnamed components skip this and the field check, so there may be several.
      if (!child.name.empty() && form_.FindComponent(child.name))
        fail(child.line, L"a second component named " + child.name);
      TComponent* component = componentClass->create(&form_);
      component->SetName(child.name);
      // The list does not own the components, it only records their order for Loaded: a parent
      // comes before the ones nested in it.
      created.push_back(component);
      if (!child.name.empty()) checkField(child, *component);
      setProperties(*component, child);
      createComponents(child, created);
    }
  }

 private:
  // The form's constructor takes the component from here into its field (TForm::StoredComponent).
  void checkField(const ObjectDescription& child, const TComponent& component) const {
    const FormClass::FieldCheck* fits = formClass_.findField(child.name);
    if (!fits) fail(child.line, formClass_.className() + L" has no field " + child.name + L" for its " + child.className);
    // The check gets the component actually created, not the class name written in the
    // description.
    if (!(*fits)(component)) fail(child.line, child.name + L": the field " + child.name + L" has another class");
  }

  TForm& form_;
  const FormClass& formClass_;
  std::wstring source_;
};

void FormLoader::Load(TForm& form, const FormClass& formClass) {
  const std::wstring& className = formClass.className();
  std::wstring resourceName = className;
  // Only the resource name is in capitals: TForm2 is looked up as TFORM2, but the class in the
  // description must still read TForm2 exactly.
  for (wchar_t& c : resourceName) c = static_cast<wchar_t>(std::towupper(c));
  std::wstring source = L"Form description " + resourceName;

  ObjectDescription root = ParseFormDescription(readResourceText(resourceName, className), source);
  Loading loading(form, formClass, source);
  if (root.className != className) loading.fail(root.line, L"describes a " + root.className + L", not a " + className);

  // The loader's friendship is with TComponent, and access is checked by the static type, so the
  // protected members are called through this reference. The virtual calls still reach the form's
  // own overrides.
  TComponent& formComponent = form;
  formComponent.SetName(root.name);
  loading.setProperties(formComponent, root);
  std::vector<TComponent*> created;
  loading.createComponents(root, created);
  // Runs only after every component has its properties and events, so one that starts working in
  // Loaded, like a timer, does not start in a half-built form. The form itself comes last.
  for (TComponent* component : created) component->Loaded();
  formComponent.Loaded();
}
