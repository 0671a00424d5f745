#pragma once
// sp_MSforeachtable, registered with the server's procedures.
namespace sqlstandin {

void registerForEachTable();

} // namespace sqlstandin
