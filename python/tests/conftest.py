# SPDX-License-Identifier: MIT
import os

from hypothesis import HealthCheck, settings

# Modest by default so the CI stage stays quick; VARNELO_HYPOTHESIS_EXAMPLES
# asks for more.
settings.register_profile(
    "varnelo",
    max_examples=int(os.environ.get("VARNELO_HYPOTHESIS_EXAMPLES", "60")),
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)
settings.load_profile("varnelo")
