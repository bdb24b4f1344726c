// Cycle solvers of the four engine types.
