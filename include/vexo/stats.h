// Part of the public interface; include <vexo/vexo.h>.
#pragma once
