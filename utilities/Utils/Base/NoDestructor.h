#pragma once

// A process-wide object made on first use and never destroyed, so that it can
// still be used by other objects while they are destroyed at process exit.
//
//   DependencyManager* manager = NoDestructor<DependencyManager>::Get();

template <typename T>
class NoDestructor {
public:
    static T* Get()
    {
        static T* const instance = new T();
        return instance;
    }
};
