"""One driver a program: how the bench launches it, searches in it, asks its pages and ends it."""

from .chromium import Chromium
from .firefox import Firefox
from .tolvane import Tolvane

# In launch order within a round.
DRIVERS = {"tolvane": Tolvane, "chromium": Chromium, "firefox": Firefox}
