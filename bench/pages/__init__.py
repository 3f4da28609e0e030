"""The pages the fake sites serve: light (light.py), heavy (heavy.py) and the heavy pages with
their ads and trackers (ads.py)."""
