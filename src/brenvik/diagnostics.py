"""Warnings of calculations that go on: a standard ``logging`` logger.

Callers format nothing themselves: ``log.warning(format, *args)`` with a %-style format,
so that handlers decide whether and how a message is shown.
"""

import logging

log = logging.getLogger("brenvik")
