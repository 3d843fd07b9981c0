/*
 * Checks the JSON arguments of an extension API call against declared shapes and builds error
 * texts in the form browsers give. The shape builders fill a Shape of one type, and a one_of Shape
 * lists choices. check_arguments matches the argument array to a Signature's parameters and hands
 * each present value to fault, which recurses through arrays, objects and choices and returns the
 * first fault found. invocation_error wraps any fault with the method name and its parameter list.
 */
#include "app/extensions/api_args.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace trov::extensions {

namespace {

// A shape's own name wins; a choice shape with no type joins its choices' names, so
// one_of({string_shape(), integer_shape()}) reads "string|integer", and one without choices reads
// "any".
std::string type_name(const Shape& shape)
{
    if (!shape.name.empty())
        return shape.name;
    switch (shape.type) {
    case Shape::Type::String:
        return "string";
    case Shape::Type::Integer:
        return "integer";
    case Shape::Type::Number:
        return "number";
    case Shape::Type::Boolean:
        return "boolean";
    case Shape::Type::Object:
        return "object";
    case Shape::Type::Array:
        return "array";
    case Shape::Type::Any:
        break;
    }
    if (shape.choices.empty())
        return "any";
    std::string names;
    for (const auto& choice : shape.choices)
        names += (names.empty() ? "" : "|") + type_name(choice);
    return names;
}

bool is_whole(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double number = value.get<double>();
    // A float counts as whole only when finite, integral and under 2^53 in size: 3.0 passes, while
    // 3.5 and 1e20 do not.
    return std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9007199254740992.0;
}

// The name a browser gives the type of a value it found.
std::string found_name(const nlohmann::json& value)
{
    if (value.is_null())
        return "null";
    if (value.is_string())
        return "string";
    if (value.is_boolean())
        return "boolean";
    if (value.is_array())
        return "array";
    if (value.is_object())
        return "object";
    // Numbers are named by value, not by how the JSON stores them, so 2.0 reports "integer".
    return is_whole(value) ? "integer" : "number";
}

std::string format_number(double number)
{
    // Whole values under 1e15 print without decimals, so a minimum of 0 reads "0"; any other value
    // goes through std::to_string, so 0.5 reads "0.500000".
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(int64_t(number));
    return std::to_string(number);
}

// The fault of a value against its shape, or none.
std::optional<std::string> fault(const Shape& shape, const nlohmann::json& value)
{
    // Every nested fault is prefixed with its path, for example "Error at property 'when': Invalid
    // type: expected number, found string.", and checking stops at the first fault.
    auto invalid = [&] { return "Invalid type: expected " + type_name(shape) + ", found " + found_name(value) + "."; };
    switch (shape.type) {
    case Shape::Type::Any:
        if (shape.choices.empty())
            return std::nullopt;
        // The value passes if any one choice accepts it; when none does, the message does not say
        // which choice came closest.
        for (const auto& choice : shape.choices) {
            if (!fault(choice, value))
                return std::nullopt;
        }
        return std::string("Value did not match any choice.");
    case Shape::Type::String:
        if (!value.is_string())
            return invalid();
        if (!shape.values.empty() && std::find(shape.values.begin(), shape.values.end(), value.get<std::string>()) == shape.values.end()) {
            // Allowed values are listed sorted, whatever order the shape gave them in.
            std::set<std::string> sorted(shape.values.begin(), shape.values.end());
            std::string names;
            for (const auto& name : sorted)
                names += (names.empty() ? "" : ", ") + name;
            return "Value must be one of " + names + ".";
        }
        return std::nullopt;
    case Shape::Type::Integer:
    case Shape::Type::Number:
        if (!value.is_number() || (shape.type == Shape::Type::Integer && !is_whole(value)))
            return invalid();
        // The minimum is compared as a double, so an integer shape with minimum 0 rejects -1 with
        // "Value must be at least 0.".
        if (shape.minimum && value.get<double>() < *shape.minimum)
            return "Value must be at least " + format_number(*shape.minimum) + ".";
        return std::nullopt;
    case Shape::Type::Boolean:
        return value.is_boolean() ? std::nullopt : std::optional<std::string>(invalid());
    case Shape::Type::Array:
        if (!value.is_array())
            return invalid();
        if (value.size() < shape.min_items)
            return "Array must have at least " + std::to_string(shape.min_items) + " items; found " + std::to_string(value.size()) + ".";
        // Without an items shape, only the array's length is checked.
        for (size_t index = 0; shape.items && index < value.size(); ++index) {
            if (auto inner = fault(*shape.items, value[index]))
                return "Error at index " + std::to_string(index) + ": " + *inner;
        }
        return std::nullopt;
    case Shape::Type::Object:
        if (!value.is_object())
            return invalid();
        for (const auto& property : shape.properties) {
            auto it = value.find(property.name);
            // A property set to null counts as left out, so an optional property may be null,
            // while a required one fails.
            if (it == value.end() || it->is_null()) {
                if (!property.optional)
                    return "Missing required property '" + property.name + "'.";
                continue;
            }
            if (auto inner = fault(property.shape, *it))
                return "Error at property '" + property.name + "': " + *inner;
        }
        // Declared properties are checked first, so a bad value in one is reported before any
        // unknown key.
        if (!shape.open) {
            for (const auto& [key, item] : value.items()) {
                bool known = std::any_of(shape.properties.begin(), shape.properties.end(), [&](const Property& p) { return p.name == key; });
                if (!known)
                    return "Unexpected property: '" + key + "'.";
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Shape string_shape(std::vector<std::string> values)
{
    Shape shape;
    shape.type = Shape::Type::String;
    shape.values = std::move(values);
    return shape;
}

Shape integer_shape(std::optional<double> minimum)
{
    Shape shape;
    shape.type = Shape::Type::Integer;
    shape.minimum = minimum;
    return shape;
}

Shape number_shape(std::optional<double> minimum)
{
    Shape shape;
    shape.type = Shape::Type::Number;
    shape.minimum = minimum;
    return shape;
}

Shape boolean_shape()
{
    Shape shape;
    shape.type = Shape::Type::Boolean;
    return shape;
}

Shape any_shape()
{
    return Shape{};
}

Shape object_shape(std::vector<Property> properties, bool open)
{
    Shape shape;
    shape.type = Shape::Type::Object;
    shape.properties = std::move(properties);
    shape.open = open;
    return shape;
}

Shape array_shape(Shape items, size_t min_items)
{
    Shape shape;
    shape.type = Shape::Type::Array;
    // Copies of the Shape share one items shape through the shared pointer.
    shape.items = std::make_shared<const Shape>(std::move(items));
    shape.min_items = min_items;
    return shape;
}

Shape one_of(std::vector<Shape> choices)
{
    Shape shape;
    shape.choices = std::move(choices);
    return shape;
}

std::string found_type_name(const nlohmann::json& value)
{
    return found_name(value);
}

std::optional<std::string> value_fault(const Shape& shape, const nlohmann::json& value)
{
    return fault(shape, value);
}

std::string signature_text(const Signature& signature)
{
    std::string text;
    auto add = [&](const std::string& piece) { text += (text.empty() ? "" : ", ") + piece; };
    for (const auto& parameter : signature.parameters)
        add((parameter.optional ? "optional " : "") + type_name(parameter.shape) + " " + parameter.name);
    if (signature.callback)
        add("optional function callback");
    return text;
}

std::string invocation_error(const Signature& signature, const std::string& error)
{
    return "Error in invocation of " + signature.method + "(" + signature_text(signature) + "): " + error;
}

Status check_arguments(const Signature& signature, const nlohmann::json& args)
{
    // Arguments that are not an array count as none given, so only signatures whose parameters are
    // all optional accept them.
    const size_t given = args.is_array() ? args.size() : 0;
    // Trailing nulls are arguments left out.
    size_t used = given;
    // For example, ["a", null, null] counts one argument, so a signature with a single parameter
    // accepts it.
    while (used > 0 && args[used - 1].is_null())
        --used;
    // Too many arguments fail here, before any type is checked.
    if (used > signature.parameters.size())
        return make_error(invocation_error(signature, "No matching signature."));
    for (size_t index = 0; index < signature.parameters.size(); ++index) {
        const Parameter& parameter = signature.parameters[index];
        // A null in the middle also counts as left out, so a required parameter given null fails
        // with "No matching signature.".
        const bool present = index < given && !args[index].is_null();
        if (!present) {
            if (!parameter.optional)
                return make_error(invocation_error(signature, "No matching signature."));
            continue;
        }
        if (auto error = fault(parameter.shape, args[index]))
            return make_error(invocation_error(signature, "Error at parameter '" + parameter.name + "': " + *error));
    }
    // A default Status means success; callers test it with ok().
    return {};
}

} // namespace trov::extensions
