# The software update.
