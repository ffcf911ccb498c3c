"""Gymnasium's base classes, spaces and seeding when it is installed; small stand-ins otherwise.

The stand-ins keep the same calls (np_random, reset(seed=...), spaces' sample, seed, contains
and ``in``) so that the module works the same without the optional dependency.
"""
import enum

import numpy as np

try:
    import gymnasium
except ImportError:  # the module runs without it; None in sys.modules counts as absent
    gymnasium = None


def check_seed(seed):
    """Refuses what is no seed, before anything is reset."""
    if seed is not None and (not isinstance(seed, (int, np.integer)) or isinstance(seed, bool)):
        raise TypeError(f"a seed is an int or None, not {type(seed).__name__}")
    if seed is not None and seed < 0:
        raise ValueError(f"a seed is not negative, not {seed}")


def np_random(seed=None):
    """A generator and the seed it came from, exactly as gymnasium.utils.seeding makes them."""
    check_seed(seed)
    sequence = np.random.SeedSequence(None if seed is None else int(seed))
    return np.random.Generator(np.random.PCG64(sequence)), sequence.entropy


if gymnasium is not None:
    from gymnasium import Env as EnvBase
    from gymnasium.spaces import Box, Discrete, MultiDiscrete
    from gymnasium.vector import AutoresetMode
    from gymnasium.vector import VectorEnv as VectorEnvBase
else:

    class AutoresetMode(enum.Enum):
        NEXT_STEP = "NextStep"
        SAME_STEP = "SameStep"
        DISABLED = "Disabled"

    class _Space:
        def __init__(self, shape, dtype, seed):
            self.shape = tuple(shape)
            self.dtype = np.dtype(dtype)
            self.seed(seed)

        @property
        def np_random(self):
            return self._np_random

        def seed(self, seed=None):
            self._np_random, entropy = np_random(seed)
            return [entropy]

        def __contains__(self, x):
            return self.contains(x)

        def _array(self, x):
            """x as an array of this space's shape and a type that casts safely, or None."""
            try:
                a = x if isinstance(x, np.ndarray) else np.asarray(x)
            except (TypeError, ValueError):
                return None
            if a.shape != self.shape or not np.can_cast(a.dtype, self.dtype):
                return None
            return a

    class Discrete(_Space):
        """n actions, 0 to n - 1."""

        def __init__(self, n, seed=None):
            self.n = int(n)
            super().__init__((), np.int64, seed)

        def sample(self):
            return np.int64(self._np_random.integers(self.n))

        def contains(self, x):
            if isinstance(x, (int, np.integer)) and not isinstance(x, bool):
                return 0 <= int(x) < self.n
            a = self._array(x)
            return a is not None and a.dtype.kind in "iu" and 0 <= int(a) < self.n

        def __repr__(self):
            return f"Discrete({self.n})"

    class MultiDiscrete(_Space):
        """One Discrete(nvec[i]) an element."""

        def __init__(self, nvec, dtype=np.int64, seed=None):
            self.nvec = np.asarray(nvec, dtype=dtype)
            super().__init__(self.nvec.shape, dtype, seed)

        def sample(self):
            return self._np_random.integers(self.nvec, dtype=self.dtype)

        def contains(self, x):
            a = self._array(x)
            return (a is not None and a.dtype.kind in "iu" and bool(np.all(a >= 0))
                    and bool(np.all(a < self.nvec)))

        def __repr__(self):
            return f"MultiDiscrete({self.nvec})"

    class Box(_Space):
        """Arrays of one shape and type between low and high."""

        def __init__(self, low, high, shape=None, dtype=np.float32, seed=None):
            if shape is None:
                shape = np.shape(low)
            dtype = np.dtype(dtype)
            self.low = np.broadcast_to(np.asarray(low, dtype=dtype), shape).copy()
            self.high = np.broadcast_to(np.asarray(high, dtype=dtype), shape).copy()
            super().__init__(shape, dtype, seed)

        def sample(self):
            if self.dtype.kind in "iu":
                return self._np_random.integers(self.low, self.high, endpoint=True,
                                                dtype=self.dtype)
            return self._np_random.uniform(self.low, self.high).astype(self.dtype)

        def contains(self, x):
            a = self._array(x)
            return (a is not None and bool(np.all(a >= self.low))
                    and bool(np.all(a <= self.high)))

        def __repr__(self):
            return f"Box({self.low.min()}, {self.high.max()}, {self.shape}, {self.dtype})"

    class _Base:
        """What Gymnasium's callers use beside reset and step."""

        metadata = {}
        render_mode = None
        _np_random = None
        _np_random_seed = None

        @property
        def np_random(self):
            if self._np_random is None:
                self._np_random, self._np_random_seed = np_random()
            return self._np_random

        @property
        def np_random_seed(self):
            if self._np_random is None:
                self._np_random, self._np_random_seed = np_random()
            return self._np_random_seed

        def reset(self, *, seed=None, options=None):
            if seed is not None:
                self._np_random, self._np_random_seed = np_random(seed)

        @property
        def unwrapped(self):
            return self

        def close(self):
            pass

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

    class EnvBase(_Base):
        pass

    class VectorEnvBase(_Base):
        pass
