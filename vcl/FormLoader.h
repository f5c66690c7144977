#pragma once
// Builds a form from its stored description (internal to the component layer: TForm calls it).

class TForm;
class FormClass;

class FormLoader {
 public:
  // Reads the RCDATA resource named after formClass in capitals from the exe, sets the form's
  // properties, creates the components it names (owned by the form), checks that the form has a
  // field of each one's class, binds their events to the form's handlers, then calls Loaded() on
  // each component. It writes nothing into the derived form: its members do not exist yet.
  // Raises Exception "Form description TFORM2 line N: ..." for anything it cannot do.
  static void Load(TForm& form, const FormClass& formClass);

 private:
  class Loading;  // one load's state; nested, so it shares the friendship TComponent grants
};
