#pragma once

// The arguments of an extension API method, checked against a small description of its
// parameters before the method runs, with the texts that extensions know from browsers:
//
//   Error in invocation of cookies.get(object details, optional function callback): Error at
//   parameter 'details': Missing required property 'url'.
//
// The page side takes a trailing callback off before a call reaches the host and sends an
// absent argument as null, so null stands for an argument or property that was not given.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov::extensions {

struct Property;

// What one value must be.
struct Shape {
    enum class Type { Any, String, Integer, Number, Boolean, Object, Array };
    Type type = Type::Any;
    // A string: the values it may take; empty for any.
    std::vector<std::string> values;
    // An object: its properties. Others are refused unless `open`.
    std::vector<Property> properties;
    bool open = false;
    // An array: the shape of its items, and how few it may hold.
    std::shared_ptr<const Shape> items;
    size_t min_items = 0;
    // A number: the least it may be.
    std::optional<double> minimum;
    // Several shapes, of which the value must match one (the type is then Any).
    std::vector<Shape> choices;
    // The name of the type in signatures, where browsers name it ("scripting.ScriptInjection").
    std::string name;
};

struct Property {
    std::string name;
    Shape shape;
    bool optional = true;
};

struct Parameter {
    std::string name;
    Shape shape;
    bool optional = false;
};

// A method as extensions call it: "cookies.get" and its parameters. `callback` adds the
// trailing optional callback to the signature that errors show.
struct Signature {
    std::string method;
    std::vector<Parameter> parameters;
    bool callback = true;
};

// Builders for the descriptions.
Shape string_shape(std::vector<std::string> values = {});
Shape integer_shape(std::optional<double> minimum = std::nullopt);
Shape number_shape(std::optional<double> minimum = std::nullopt);
Shape boolean_shape();
Shape any_shape();
Shape object_shape(std::vector<Property> properties, bool open = false);
Shape array_shape(Shape items, size_t min_items = 0);
Shape one_of(std::vector<Shape> choices);

// The browser's text for the first fault of a value against its shape, or none.
std::optional<std::string> value_fault(const Shape&, const nlohmann::json& value);

// Checks the arguments; the error is the browser's text for the first fault.
Status check_arguments(const Signature&, const nlohmann::json& args);

// The name browsers give the type of a value they found: "string", "integer", "object"...
std::string found_type_name(const nlohmann::json& value);

// The signature as errors show it: "object details, optional function callback".
std::string signature_text(const Signature&);

// An error of the method in the browser's form, for faults that only the method can find.
std::string invocation_error(const Signature&, const std::string& error);

} // namespace trov::extensions
