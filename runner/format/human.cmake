# sources and tests of this piece are added here
