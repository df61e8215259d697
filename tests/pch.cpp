// Nothing of its own: the target that makes the precompiled GoogleTest header every test reuses.
