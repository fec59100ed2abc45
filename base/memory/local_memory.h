/*
 * Implements strong and weak smart pointers over a control block with two plain counters. A strong
 * pointer stores the object address beside the block pointer, so the address can have a base type
 * while the block still destroys what was created. The strong references together hold one weak
 * count, which keeps the block until the object is gone and the last weak pointer has let go.
 * Objects come in as raw pointers or are built inside the block by make_local_shared; both ways
 * then fill the weak self pointer of types that have attachLocalWeakThis.
 */
#ifndef BASE_MEMORY_LOCAL_MEMORY_H
#define BASE_MEMORY_LOCAL_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

// Shared ownership for objects whose every reference lives on one thread. The counts are plain
// integers: creating, copying and releasing references from two threads is a data race.

namespace base {

class bad_local_weak_ptr : public std::exception
{
public:
    const char* what() const noexcept override { return "base::bad_local_weak_ptr"; }
};

namespace detail {

class sp_counted_base
{
public:
    sp_counted_base() = default;
    virtual ~sp_counted_base() = default;

    sp_counted_base(const sp_counted_base&) = delete;
    sp_counted_base& operator=(const sp_counted_base&) = delete;

    // Destroys the owned object.
    virtual void dispose() noexcept = 0;
    // Frees the control block.
    virtual void destroy() noexcept { delete this; }
    virtual void* get_deleter(const std::type_info& type) noexcept = 0;
    virtual void* get_untyped_deleter() noexcept = 0;

    void add_ref_copy() noexcept { ++use_count_; }

    // Refuses at zero because the object is then destroyed or being destroyed; raising the count
    // again would lead to a second dispose().
    bool add_ref_lock() noexcept
    {
        if (use_count_ == 0)
            return false;
        ++use_count_;
        return true;
    }

    void release() noexcept
    {
        if (--use_count_ == 0)
        {
            // The weak count of the strong side is dropped after dispose(), so weak pointers
            // released by the object's own destructor cannot free the block while dispose() still
            // runs in it.
            dispose();
            weak_release();
        }
    }

    void weak_add_ref() noexcept { ++weak_count_; }

    void weak_release() noexcept
    {
        if (--weak_count_ == 0)
            destroy();
    }

    int32_t use_count() const noexcept { return use_count_; }

private:
    int32_t use_count_ = 1;
    // One unit stands for the strong references together: three strong and two weak pointers give
    // use_count_ 3 and weak_count_ 3.
    int32_t weak_count_ = 1;
};

// Keeps the pointer under the type it was created with, so the right destructor runs even when the
// handles point to a base without a virtual one.
template <class T>
class sp_counted_impl_p final : public sp_counted_base
{
public:
    explicit sp_counted_impl_p(T* px) noexcept : px_(px) {}

    void dispose() noexcept override { delete px_; }
    void* get_deleter(const std::type_info&) noexcept override { return nullptr; }
    void* get_untyped_deleter() noexcept override { return nullptr; }

private:
    T* px_;
};

// Holds the object in place inside the control block of make_local_shared.
template <class T>
class sp_ms_deleter
{
public:
    sp_ms_deleter() noexcept = default;
    sp_ms_deleter(const sp_ms_deleter&) = delete;
    sp_ms_deleter& operator=(const sp_ms_deleter&) = delete;
    ~sp_ms_deleter() { destroy(); }

    void operator()(T*) noexcept { destroy(); }

    void* address() noexcept { return storage_; }
    void set_initialized() noexcept { initialized_ = true; }

private:
    // Reached from dispose() through operator() and again when the block is deleted; the flag
    // makes the second call do nothing. It is also still false when T's constructor threw.
    void destroy() noexcept
    {
        if (initialized_)
        {
            // The array address does not itself designate the T built there, hence the launder.
            std::launder(reinterpret_cast<T*>(storage_))->~T();
            initialized_ = false;
        }
    }

    bool initialized_ = false;
    alignas(T) unsigned char storage_[sizeof(T)];
};

template <class P, class D>
class sp_counted_impl_pd final : public sp_counted_base
{
public:
    // The block has to exist before the object, whose storage lies in del_, so the pointer is
    // filled in later by set_pointer().
    sp_counted_impl_pd() noexcept : ptr_(nullptr) {}

    void set_pointer(P ptr) noexcept { ptr_ = ptr; }
    D& deleter() noexcept { return del_; }

    void dispose() noexcept override { del_(ptr_); }
    void* get_deleter(const std::type_info& type) noexcept override
    {
        return type == typeid(D) ? &del_ : nullptr;
    }
    void* get_untyped_deleter() noexcept override { return &del_; }

private:
    P ptr_;
    D del_;
};

} // namespace detail

template <class T> class local_weak_ptr;
template <class T> class enable_local_shared_from_this;

template <class T>
class local_shared_ptr
{
public:
    using element_type = T;

    constexpr local_shared_ptr() noexcept = default;
    constexpr local_shared_ptr(std::nullptr_t) noexcept {}

    // Each call creates a new block, so a raw pointer may be handed over once; a second block for
    // the same object would delete it again.
    template <class Y>
    explicit local_shared_ptr(Y* p) : px_(p)
    {
        try
        {
            pn_ = new detail::sp_counted_impl_p<Y>(p);
        }
        catch (...)
        {
            // Ownership passes on entry: if the block cannot be allocated, p is deleted here and
            // the caller must not delete it.
            delete p;
            throw;
        }
        enableSharedFromThis(p);
    }

    local_shared_ptr(const local_shared_ptr& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        if (pn_)
            pn_->add_ref_copy();
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    local_shared_ptr(const local_shared_ptr<Y>& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        if (pn_)
            pn_->add_ref_copy();
    }

    local_shared_ptr(local_shared_ptr&& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        // The reference moves without a count change; clearing the source keeps its destructor
        // from releasing it.
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    local_shared_ptr(local_shared_ptr<Y>&& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    // Throws bad_local_weak_ptr when the object is gone.
    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    explicit local_shared_ptr(const local_weak_ptr<Y>& weak) : px_(weak.px_), pn_(weak.pn_)
    {
        // Throwing from the constructor body skips the destructor, so the copied pn_ is not
        // released for a reference that was not taken.
        if (!pn_ || !pn_->add_ref_lock())
            throw bad_local_weak_ptr();
    }

    ~local_shared_ptr()
    {
        if (pn_)
            pn_->release();
    }

    local_shared_ptr& operator=(const local_shared_ptr& other) noexcept
    {
        // The new reference is counted before the temporary releases the old one, so
        // self-assignment works, as does assigning from a pointer that the old object owns.
        local_shared_ptr(other).swap(*this);
        return *this;
    }

    local_shared_ptr& operator=(local_shared_ptr&& other) noexcept
    {
        local_shared_ptr(std::move(other)).swap(*this);
        return *this;
    }

    local_shared_ptr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // The fields are already null when the temporary releases the object, so a destructor that
    // looks at this pointer finds it empty.
    void reset() noexcept { local_shared_ptr().swap(*this); }

    void swap(local_shared_ptr& other) noexcept
    {
        std::swap(px_, other.px_);
        std::swap(pn_, other.pn_);
    }

    T* get() const noexcept { return px_; }
    T& operator*() const noexcept { return *px_; }
    T* operator->() const noexcept { return px_; }
    explicit operator bool() const noexcept { return px_ != nullptr; }
    int32_t use_count() const noexcept { return pn_ ? pn_->use_count() : 0; }

private:
    template <class Y> friend class local_shared_ptr;
    template <class Y> friend class local_weak_ptr;
    template <class Y, class... Args> friend local_shared_ptr<Y> make_local_shared(Args&&...);

    // Adopts a reference that is already counted, either the initial one of a new block or one
    // taken by add_ref_lock(). Adding another here would leak the object.
    local_shared_ptr(T* px, detail::sp_counted_base* pn) noexcept : px_(px), pn_(pn) {}

    template <class Y>
    void enableSharedFromThis(Y* p) noexcept
    {
        // Decided at compile time, so types without the method need no base class and get an empty
        // function.
        if constexpr (requires { p->attachLocalWeakThis(*this); })
            p->attachLocalWeakThis(*this);
    }

    T* px_ = nullptr;
    detail::sp_counted_base* pn_ = nullptr;
};

template <class T, class U>
bool operator==(const local_shared_ptr<T>& a, const local_shared_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}

template <class T>
bool operator==(const local_shared_ptr<T>& a, std::nullptr_t) noexcept
{
    return a.get() == nullptr;
}

// Keeps the block but not the object. px_ may therefore dangle, and a strong pointer gets it only
// after add_ref_lock() has succeeded.
template <class T>
class local_weak_ptr
{
public:
    constexpr local_weak_ptr() noexcept = default;

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    local_weak_ptr(const local_shared_ptr<Y>& strong) noexcept : px_(strong.px_), pn_(strong.pn_)
    {
        if (pn_)
            pn_->weak_add_ref();
    }

    local_weak_ptr(const local_weak_ptr& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        if (pn_)
            pn_->weak_add_ref();
    }

    local_weak_ptr(local_weak_ptr&& other) noexcept : px_(other.px_), pn_(other.pn_)
    {
        other.px_ = nullptr;
        other.pn_ = nullptr;
    }

    ~local_weak_ptr()
    {
        if (pn_)
            pn_->weak_release();
    }

    local_weak_ptr& operator=(const local_weak_ptr& other) noexcept
    {
        local_weak_ptr(other).swap(*this);
        return *this;
    }

    local_weak_ptr& operator=(local_weak_ptr&& other) noexcept
    {
        local_weak_ptr(std::move(other)).swap(*this);
        return *this;
    }

    void swap(local_weak_ptr& other) noexcept
    {
        std::swap(px_, other.px_);
        std::swap(pn_, other.pn_);
    }

    void reset() noexcept { local_weak_ptr().swap(*this); }
    // Already true while the object's destructor runs, because release() lowers the count to 0
    // before dispose().
    bool expired() const noexcept { return !pn_ || pn_->use_count() == 0; }

    // Null when the object is gone.
    local_shared_ptr<T> lock() const noexcept
    {
        if (pn_ && pn_->add_ref_lock())
            return local_shared_ptr<T>(px_, pn_);
        return local_shared_ptr<T>();
    }

private:
    template <class Y> friend class local_shared_ptr;

    T* px_ = nullptr;
    detail::sp_counted_base* pn_ = nullptr;
};

// Base of a class that hands out strong references to itself.
template <class T>
class enable_local_shared_from_this
{
public:
    // Throws bad_local_weak_ptr when no strong reference exists any more.
    local_shared_ptr<T> local_shared_from_this() { return local_shared_ptr<T>(weak_this_); }
    local_shared_ptr<const T> local_shared_from_this() const
    {
        return local_shared_ptr<const T>(weak_this_);
    }
    local_weak_ptr<T> local_weak_from_this() const noexcept { return weak_this_; }

    // Runs after the object's constructor has finished, so local_shared_from_this() called inside
    // that constructor throws. It is const, with weak_this_ mutable, so that owners of const
    // objects can call it.
    template <class Y>
    void attachLocalWeakThis(const local_shared_ptr<Y>& owner) const noexcept
    {
        // A live self pointer is kept, so a further owner does not replace the first.
        if (weak_this_.expired())
            weak_this_ = local_shared_ptr<T>(owner);
    }

protected:
    enable_local_shared_from_this() noexcept = default;
    // A copy is a separate object with its own owners, so the self pointer is not copied;
    // assignment likewise leaves the target's alone.
    enable_local_shared_from_this(const enable_local_shared_from_this&) noexcept {}
    enable_local_shared_from_this& operator=(const enable_local_shared_from_this&) noexcept
    {
        return *this;
    }
    ~enable_local_shared_from_this() = default;

private:
    mutable local_weak_ptr<T> weak_this_;
};

// Allocates the object and its control block together.
template <class T, class... Args>
local_shared_ptr<T> make_local_shared(Args&&... args)
{
    using Deleter = detail::sp_ms_deleter<T>;
    using Block = detail::sp_counted_impl_pd<T*, Deleter>;

    auto* block = new Block();
    T* object;
    try
    {
        object = ::new (block->deleter().address()) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        // set_initialized() has not run yet, so this frees the storage without calling ~T on an
        // object that was not completed.
        delete block;
        throw;
    }
    block->deleter().set_initialized();
    block->set_pointer(object);

    // Takes over the block's initial count of 1. If T has a self pointer, attaching it leaves
    // use_count_ at 1 and raises weak_count_ to 2.
    local_shared_ptr<T> result(object, block);
    result.enableSharedFromThis(object);
    return result;
}

} // namespace base

#endif // BASE_MEMORY_LOCAL_MEMORY_H
