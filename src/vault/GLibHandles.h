#pragma once

// Owning handles for the GLib and libsecret objects the keyring store holds. Used only inside
// the vault's implementation files, so no GLib type reaches a public header.

#include <libsecret/secret.h>
#include <memory>
#include <vector>

namespace korvanta::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

struct ListFree {
    void operator()(GList* list) const noexcept { g_list_free(list); }
};
// Owns the list cells only, not what they point to.
using List = std::unique_ptr<GList, ListFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// The GError out-parameter of one GLib call, freed when it goes away.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }

    GError** out() noexcept { return &error_; }
    const GError* get() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

// Takes a list whose elements each carry a reference (transfer full) and hands every
// reference to its own handle.
template <typename T>
std::vector<Object<T>> takeObjects(GList* list) {
    const List cells(list);
    std::vector<Object<T>> objects;
    for (GList* cell = list; cell != nullptr; cell = cell->next) {
        objects.emplace_back(static_cast<T*>(cell->data));
    }
    return objects;
}

// A string-to-string table that borrows its keys and values; they must outlive it.
inline HashTable borrowedStringTable() {
    return HashTable(g_hash_table_new(g_str_hash, g_str_equal));
}

} // namespace korvanta::glib
