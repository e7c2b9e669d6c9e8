/*
 * Opens a feature's libraries in order and resolves function names against them, recording the
 * first failure as the table's error.
 */
#include "os/LibraryLoader.h"

#include "os/DynamicLibrary.h"

namespace os {

LibraryTable::~LibraryTable()
{
    // After Keep the list is empty, so nothing is closed here.
    for (void* library : m_libraries) Library_Close(library);
}

void LibraryTable::Fail(const std::string& why)
{
    // Later failures are dropped, so the text names the first cause.
    if (m_error.empty()) m_error = why;
}

bool LibraryTable::Open(const std::vector<const char*>& names)
{
    for (const char* name : names) {
        void* library = Library_Open(name);
        if (!library) {
            // The loader's text names the file and says why it failed.
            const std::string why = Library_LastError();
            Fail(why.empty() ? std::string(name) + ": cannot be opened" : why);
            // Libraries opened before the failing one stay listed and are closed by the
            // destructor.
            return false;
        }
        m_libraries.push_back(library);
        m_names += (m_names.empty() ? "" : ", ") + std::string(name);
    }
    return true;
}

void* LibraryTable::Find(const char* name)
{
    // Libraries are searched in the order they were opened, and the first that has the name wins.
    for (void* library : m_libraries) {
        if (void* address = Library_Symbol(library, name)) return address;
    }
    Fail(std::string("function ") + name + " is missing from " + (m_names.empty() ? "no library" : m_names));
    return nullptr;
}

}  // namespace os
