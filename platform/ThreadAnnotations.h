// Lock contracts that clang checks at compile time (-Wthread-safety): a field
// names the lock that guards it, a function the locks it needs or takes.
// Under any other compiler the macros are empty and the contracts are only
// read. This header is the one place that names the compiler: the attributes
// have no portable spelling. The locks they speak of are Mutex (taken with a
// MutexLock, waited on with a CondVar); std::mutex is unknown to the analysis.
//
// The words, as the analysis reads them:
// - GUARDED_BY(m): the field is read and written only with m held;
//   PT_GUARDED_BY(m): the same for what the pointer field points to.
// - REQUIRES(m): the caller holds m; EXCLUDES(m): the caller does not (the
//   function takes it itself); ACQUIRE/RELEASE/TRY_ACQUIRE: the function
//   takes or lets go of m.
// - CAPABILITY and SCOPED_CAPABILITY mark a lock type and a guard object;
//   RETURN_CAPABILITY(m) says which lock a getter returns.
// - NO_THREAD_SAFETY_ANALYSIS: the function is not checked; each use says why
//   the analysis cannot follow it there.
#pragma once

#if defined(__clang__)
#define KIVORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KIVORA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KIVORA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KIVORA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KIVORA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KIVORA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) KIVORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KIVORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KIVORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KIVORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KIVORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KIVORA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KIVORA_THREAD_ANNOTATION(no_thread_safety_analysis)
