// Libraries of rarely used features (video decoding, HTTP, TLS) are opened
// on the feature's first use instead of at start-up, where loading and
// relocating them cost most of an empty game's run. Each feature keeps a
// table of the functions it calls, filled once from the libraries it names.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace os {

// The libraries a table is filled from and the first thing that failed.
class LibraryTable {
public:
    LibraryTable() = default;
    ~LibraryTable();
    LibraryTable(const LibraryTable&) = delete;
    LibraryTable& operator=(const LibraryTable&) = delete;

    // Opens every named library (each is needed); false when one fails,
    // with Error() naming it.
    bool Open(const std::vector<const char*>& names);
    // Looks a function up in the opened libraries; a missing one leaves
    // `out` null and is named by Error().
    template <typename F>
    void Bind(F*& out, const char* name)
    {
        out = reinterpret_cast<F*>(Find(name));
    }
    bool Complete() const { return m_error.empty(); }
    // "" when every library opened and every function was found.
    const std::string& Error() const { return m_error; }
    // Keeps the libraries open for the rest of the run.
    void Keep() { m_libraries.clear(); }

private:
    void* Find(const char* name);
    void Fail(const std::string& why);

    std::vector<void*> m_libraries;
    std::string m_names;  // for the error text
    std::string m_error;
};

// A feature's function table, loaded by the first Get of any thread, or
// ahead of it on a thread of its own.
template <typename Api>
class LazyLibrary {
public:
    using Binder = void (*)(LibraryTable&, Api*);
    LazyLibrary(std::vector<const char*> names, Binder bind) : m_names(std::move(names)), m_bind(bind) {}
    ~LazyLibrary()
    {
        if (m_preloader.joinable()) m_preloader.join();
    }
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Starts the load in the background for a feature the game is going to
    // use, so that the first Get finds it done (or waits for the rest). Only
    // the first call starts a thread; without one, Get loads as usual.
    void Preload()
    {
        if (m_preloadStarted.exchange(true)) return;
        try {
            m_preloader = std::thread([this] { Load(); });
        } catch (const std::system_error&) {
        }
    }

    // The table, or null when a library or one of its functions is
    // missing; the first call given `failed` is told why, once, whichever
    // thread loaded.
    const Api* Get(void (*failed)(const std::string& why))
    {
        Load();
        if (!m_loaded && failed && !m_told.exchange(true)) failed(m_error);
        return m_loaded ? &m_api : nullptr;
    }

private:
    void Load()
    {
        std::call_once(m_once, [this] {
            LibraryTable table;
            if (table.Open(m_names)) m_bind(table, &m_api);
            m_loaded = table.Complete();
            if (m_loaded) table.Keep();
            else m_error = table.Error();
        });
    }

    std::vector<const char*> m_names;
    Binder m_bind;
    Api m_api{};
    bool m_loaded = false;
    std::string m_error;
    std::once_flag m_once;
    std::atomic<bool> m_told{false};
    std::atomic<bool> m_preloadStarted{false};
    std::thread m_preloader;
};

}  // namespace os
