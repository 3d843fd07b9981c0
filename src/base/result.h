/*
 * Failures travel as values. Error pairs a message with an ErrorKind, Result<T> holds either a T
 * or an Error in one variant, and Result<void> (Status) holds only a possible failure. The
 * TROV_TRY macros unwrap a result or return its error from the calling function, whose own return
 * type must accept an Error; TROV_TRY relies on the GNU statement-expression extension.
 */
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace trov {

// What kind of failure an error is; callers that only report the message can ignore it.
enum class ErrorKind {
    Other,
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    InvalidData,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::Other)
{
    return Error{std::move(message), kind};
}

// A value or an error. Errors are values: they never travel as exceptions between modules.
template<typename T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function returning Result<T> can simply return a T or
    // an Error.
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Precondition: ok(). The assert checks it only in builds without NDEBUG.
    T& value() &
    {
        assert(ok());
        return std::get<0>(m_storage);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_storage);
    }
    // The rvalue overloads move the value or error out; TROV_TRY calls them on its local result so
    // both are moved into place.
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_storage));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const&
    {
        assert(!ok());
        return std::get<1>(m_storage);
    }
    Error&& error() &&
    {
        assert(!ok());
        return std::get<1>(std::move(m_storage));
    }

    // Copies the value on success; otherwise answers the fallback.
    T value_or(T fallback) const&
    {
        return ok() ? std::get<0>(m_storage) : std::move(fallback);
    }

private:
    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    // Default construction means success, and m_error then stays empty.
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const&
    {
        assert(m_failed);
        return m_error;
    }
    Error&& error() &&
    {
        assert(m_failed);
        return std::move(m_error);
    }

private:
    Error m_error;
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace trov

// Early return for results, in the manner of `?`: evaluates to the value or returns the error.
#define TROV_TRY(expr)                                  \
    ({                                                  \
        auto _trov_try_result = (expr);                 \
        if (!_trov_try_result.ok())                     \
            return std::move(_trov_try_result).error(); \
        std::move(_trov_try_result).value();            \
    })

// For results whose value is not wanted, such as Status; do/while(0) makes the macro a single
// statement, even after an unbraced if.
#define TROV_TRY_STATUS(expr)                           \
    do {                                                \
        auto _trov_try_result = (expr);                 \
        if (!_trov_try_result.ok())                     \
            return std::move(_trov_try_result).error(); \
    } while (0)
