// The marks that let clang check the locks at compile time (-Wthread-safety): which lock guards
// a member, which a function needs held. Other compilers read them as nothing.
#pragma once

#if defined(__clang__)
#define TM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TM_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TM_THREAD_ANNOTATION(no_thread_safety_analysis)
